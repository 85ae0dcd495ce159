import { useEffect, useState } from 'preact/hooks';
import { ArrowLeft, CircleCheck, CircleQuestionMark, Ticket } from 'lucide-preact';
import { supportClient, type TicketStatus } from '../../api/supportClient';
import { Modal } from '../../components/Modal';
import { supportSnapshot } from '../../lib/diagnostics';
import {
  TITLE_LENGTH,
  firstChars,
  loadTickets,
  rememberTicket,
  statusPill,
  utcDay,
  type TicketRecord,
} from '../../lib/support';
import { ReadOnlyBox, SubmitFoot, TextField, useSubmission } from './FormParts';
import { HR, MIN_DESCRIPTION, POLL_MS } from './texts';
import './support.css';

export interface HelpReportDialogProps {
  onClose(): void;
  flash(text: string): void;
}

const FORM_ID = 'help-report-form';

interface Tracked {
  ticket: TicketRecord;
  fromHistory: boolean;
}

export function StatusPill({ status }: { status: string }) {
  const { label, tone } = statusPill(status);
  return <span class={`pill pill-${tone}`}>{label}</span>;
}

const statusOf = (answer: TicketStatus | undefined) =>
  typeof answer?.status === 'string' ? answer.status : 'open';

export function HelpReportDialog({ onClose, flash }: HelpReportDialogProps) {
  const [snapshot, setSnapshot] = useState(HR.collecting);
  const [tickets, setTickets] = useState<TicketRecord[]>(() => loadTickets());
  const [statuses, setStatuses] = useState<Record<string, TicketStatus>>({});
  const [firstName, setFirstName] = useState('');
  const [lastName, setLastName] = useState('');
  const [email, setEmail] = useState('');
  const [description, setDescription] = useState('');
  const [attach, setAttach] = useState(true);
  const [tracked, setTracked] = useState<Tracked | null>(null);
  const { busy, error, setError, run, alive } = useSubmission(HR.failed);

  const store = (id: string, answer: TicketStatus) => {
    if (alive.current) setStatuses((map) => ({ ...map, [id]: answer }));
  };

  useEffect(() => {
    supportSnapshot().then(
      (text) => alive.current && setSnapshot(text),
      () => {},
    );
    // Every ticket of the history is asked for at once; each answer fills
    // its own entry, in whatever order they come.
    for (const t of loadTickets()) {
      supportClient.ticketStatus(t.id).then(
        (answer) => store(t.id, answer),
        () => {},
      );
    }
  }, []);

  // The tracked ticket is asked for now and again POLL_MS after each
  // answer, until it is resolved or no longer tracked: one timer at most,
  // and nothing after the screen closed.
  const trackedId = tracked?.ticket.id;
  useEffect(() => {
    if (trackedId === undefined) return;
    let ended = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ask = () => {
      supportClient
        .ticketStatus(trackedId)
        .then(
          (answer) => {
            if (ended) return false;
            store(trackedId, answer);
            return answer.status === 'resolved';
          },
          () => false,
        )
        .then((resolved) => {
          if (!ended && !resolved) timer = setTimeout(ask, POLL_MS);
        });
    };
    ask();
    return () => {
      ended = true;
      clearTimeout(timer);
    };
  }, [trackedId]);

  const tooShort = description.trim().length < MIN_DESCRIPTION;

  const submit = async () => {
    setError('');
    const text = description.trim();
    if (text.length < MIN_DESCRIPTION) {
      setError(HR.tooShort);
      return;
    }
    await run(async () => {
      const answer = await supportClient.fileTicket({
        firstName: firstName.trim(),
        lastName: lastName.trim(),
        email: email.trim(),
        description: text,
        attachLogs: attach,
      });
      if (!alive.current) return;
      const ticket = {
        id: answer.id,
        title: firstChars(text, TITLE_LENGTH) || HR.defaultTitle,
        date: utcDay(new Date()),
      };
      rememberTicket(ticket);
      setTickets(loadTickets());
      setTracked({ ticket, fromHistory: false });
      flash(HR.submitted(answer.id));
    });
  };

  return (
    <Modal
      label={HR.title}
      onDismiss={onClose}
      width={560}
      class="support"
      foot={
        tracked ? undefined : (
          <SubmitFoot
            form={FORM_ID}
            label={HR.submit}
            busyLabel={HR.submitting}
            busy={busy}
            disabled={busy || tooShort}
            error={error}
          />
        )
      }
    >
      {tracked ? (
        <TrackingView
          tracked={tracked}
          answer={statuses[tracked.ticket.id]}
          onBack={() => setTracked(null)}
          onDone={onClose}
        />
      ) : (
        <form
          id={FORM_ID}
          class="support-form"
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          {tickets.length > 0 && (
            <section class="support-section" aria-label={HR.yourTickets}>
              <h3 class="support-head">{HR.yourTickets}</h3>
              <ul class="ticket-list">
                {tickets.map((t) => (
                  <li key={t.id}>
                    <button
                      type="button"
                      class="click-row ticket-row"
                      onClick={() => setTracked({ ticket: t, fromHistory: true })}
                    >
                      <Ticket size={16} class="ticket-icon" aria-hidden="true" />
                      <span class="ticket-text">
                        <span class="ticket-title">{t.title}</span>
                        <span class="ticket-sub">
                          <span class="mono">{t.id}</span>
                          {HR.separator}
                          {t.date}
                        </span>
                      </span>
                      <StatusPill status={statusOf(statuses[t.id])} />
                    </button>
                  </li>
                ))}
              </ul>
            </section>
          )}
          {tickets.length > 0 && <h3 class="support-head">{HR.fileNew}</h3>}
          <p class="support-intro">
            <CircleQuestionMark size={16} aria-hidden="true" />
            <span>{HR.intro}</span>
          </p>
          <div class="support-pair">
            <TextField label={HR.firstName} value={firstName} onValue={setFirstName} />
            <TextField label={HR.lastName} value={lastName} onValue={setLastName} />
          </div>
          <TextField
            label={HR.email}
            type="email"
            placeholder={HR.emailPlaceholder}
            value={email}
            onValue={setEmail}
          />
          <label class="field">
            <span class="field-label">{HR.describe}</span>
            <textarea
              class="input support-prose"
              rows={3}
              placeholder={HR.describePlaceholder}
              value={description}
              onInput={(e) => setDescription(e.currentTarget.value)}
            />
          </label>
          <label class="support-check">
            <input type="checkbox" checked={attach} onChange={(e) => setAttach(e.currentTarget.checked)} />
            <span>{HR.attach}</span>
          </label>
          {attach && (
            <ReadOnlyBox caption={HR.attachedLabel} name={HR.attachedAria} rows={5} value={snapshot} />
          )}
        </form>
      )}
    </Modal>
  );
}

function TrackingView({
  tracked,
  answer,
  onBack,
  onDone,
}: {
  tracked: Tracked;
  answer: TicketStatus | undefined;
  onBack(): void;
  onDone(): void;
}) {
  const { ticket, fromHistory } = tracked;
  const steps = Array.isArray(answer?.aiSteps) ? answer.aiSteps.map(String) : [];
  const resolution = typeof answer?.resolution === 'string' ? answer.resolution : '';
  return (
    <div class="tracking" aria-live="polite">
      {fromHistory && (
        <button type="button" class="link tracking-back" onClick={onBack}>
          <ArrowLeft size={14} aria-hidden="true" />
          {HR.allTickets}
        </button>
      )}
      {ticket.title && <p class="tracking-title">{ticket.title}</p>}
      <div class="tracking-id">
        <strong class="mono">{ticket.id}</strong>
        <StatusPill status={statusOf(answer)} />
      </div>
      <p class="tracking-note muted">
        {ticket.date && HR.submittedOn(ticket.date)}
        {HR.keepWorking}
      </p>
      {steps.length > 0 && (
        <ul class="tracking-steps">
          {steps.map((s, i) => (
            <li key={i}>{s}</li>
          ))}
        </ul>
      )}
      {resolution && (
        <p class="tracking-resolution">
          <CircleCheck size={16} aria-hidden="true" />
          <span>{resolution}</span>
        </p>
      )}
      <div class="support-actions">
        {fromHistory ? (
          <button type="button" class="btn" onClick={onBack}>
            {HR.backToTickets}
          </button>
        ) : (
          <button type="button" class="btn btn-primary" onClick={onDone}>
            {HR.done}
          </button>
        )}
      </div>
    </div>
  );
}
