import { CircleAlert, CircleCheck, Copy, ShieldCheck, TriangleAlert } from 'lucide-preact';
import { commandClient } from '../../api/commandClient';
import type { AuditReport } from '../../api/types';
import { CheckFailed } from '../../components/CheckFailed';
import { Modal } from '../../components/Modal';
import { useAnswer } from '../../components/useAnswer';
import { H } from './texts';
import './health.css';

export interface PasswordHealthDialogProps {
  onClose(): void;
  onSelect(id: string): void;
}

export function PasswordHealthDialog({ onClose, onSelect }: PasswordHealthDialogProps) {
  // A failed check says so and offers another try, rather than "Analyzing…"
  // for as long as the screen stays open.
  const { answer, reload } = useAnswer(commandClient.audit, H.failed);

  return (
    <Modal label={H.title} onDismiss={onClose} width={520} class="health">
      <p class="health-note muted">
        <ShieldCheck size={15} aria-hidden="true" />
        {H.onDevice}
      </p>
      {answer === null ? (
        <p class="loading-line">{H.analyzing}</p>
      ) : 'error' in answer ? (
        <CheckFailed text={answer.error} retry={H.tryAgain} onRetry={() => reload()} />
      ) : (
        <Report report={answer.value} onPick={(id) => (onSelect(id), onClose())} />
      )}
    </Modal>
  );
}

function Report({ report, onPick }: { report: AuditReport; onPick(id: string): void }) {
  return (
    <>
      <div class="health-cards">
        <div class="health-card good">
          <span class="health-count">{report.strong}</span>
          <span class="health-label">{H.strong}</span>
        </div>
        <div class="health-card warn">
          <span class="health-count">{report.weak}</span>
          <span class="health-label">{H.weak}</span>
        </div>
        <div class="health-card bad">
          <span class="health-count">{report.reused}</span>
          <span class="health-label">{H.reused}</span>
        </div>
      </div>
      {report.issues.length === 0 ? (
        <p class="health-clear">
          <CircleCheck size={16} aria-hidden="true" />
          {report.total === 0 ? H.nothingYet : H.allGood}
        </p>
      ) : (
        <ul class="health-issues">
          {report.issues.map((issue) => (
            <li key={issue.id}>
              <button type="button" class="click-row health-issue" onClick={() => onPick(issue.id)}>
                <CircleAlert size={16} class="issue-icon" aria-hidden="true" />
                <span class="issue-title ellipsis">{issue.title || H.untitled}</span>
                {issue.weak && (
                  <span class="issue-badge warn">
                    <TriangleAlert size={12} aria-hidden="true" />
                    {H.weakBadge}
                  </span>
                )}
                {issue.reused && (
                  <span class="issue-badge bad">
                    <Copy size={12} aria-hidden="true" />
                    {H.reusedBadge}
                  </span>
                )}
              </button>
            </li>
          ))}
        </ul>
      )}
    </>
  );
}
