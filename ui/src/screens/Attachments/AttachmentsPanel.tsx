import { useEffect, useState } from 'preact/hooks';
import { Download, FileText, Paperclip, Trash2 } from 'lucide-preact';
import { commandClient } from '../../api/commandClient';
import { platform } from '../../api/platform';
import type { Attachment } from '../../api/types';
import { defaultCategory, formatSize, isImage, sections } from '../../lib/attachments';
import { A } from './texts';

interface Props {
  itemId: string;
  attachments: Attachment[];
  onChanged(): void;
  flash(text: string): void;
}

// An image attachment drawn from its bytes; an empty frame until they come,
// and for good when they cannot be read.
export function AttachmentThumb({ att }: { att: Attachment }) {
  const [src, setSrc] = useState('');
  useEffect(() => {
    let live = true;
    setSrc('');
    commandClient.getAttachment(att.id).then(
      (b64) => live && setSrc(`data:${att.mime};base64,${b64}`),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [att.id, att.mime]);
  // Only ever an <img>: an SVG attachment cannot run script from there.
  return src ? <img class="thumb" src={src} alt="" /> : <span class="thumb placeholder" aria-hidden="true" />;
}

function addFailure(e: unknown): string {
  if (typeof e === 'string' && e !== '') return e;
  if (e instanceof Error && e.message) return e.message;
  return A.addFailed;
}

export function AttachmentsPanel({ itemId, attachments, onChanged, flash }: Props) {
  const add = async () => {
    const chosen = await platform.openDialog({ multiple: false }).catch(() => null);
    if (typeof chosen !== 'string') return;
    const proposed = defaultCategory(chosen);
    const answer = platform.prompt(A.prompt, proposed);
    if (answer === null) return;
    const category = answer.trim() || proposed;
    try {
      await commandClient.addAttachment(itemId, chosen, category);
    } catch (e) {
      flash(addFailure(e));
      return;
    }
    flash(A.added);
    onChanged();
  };

  const save = async (att: Attachment) => {
    const dest = await platform.saveDialog({ defaultPath: att.name }).catch(() => null);
    if (!dest) return;
    commandClient.saveAttachment(att.id, dest).then(
      () => flash(A.saved),
      () => flash(A.saveFailed),
    );
  };

  const remove = async (att: Attachment) => {
    if (!(await platform.confirm(A.removeQuestion(att.name), { kind: 'warning' }).catch(() => false))) return;
    commandClient.removeAttachment(itemId, att.id).then(onChanged, () => flash(A.removeFailed));
  };

  return (
    <section class="attachments" aria-label={A.heading}>
      <div class="attachments-head">
        <h2>
          <Paperclip size={15} aria-hidden="true" /> {A.heading}
        </h2>
        <button type="button" class="btn small" onClick={() => void add()}>
          {A.addFile}
        </button>
      </div>
      {sections(attachments).map((section) => (
        <div class="att-section" key={section.name} role="group" aria-label={section.name}>
          <h3 class="att-category">{section.name}</h3>
          {section.attachments.length === 0 ? (
            <p class="muted small">{A.noFiles}</p>
          ) : (
            <ul class="att-cards">
              {section.attachments.map((att) => (
                <li class="att-card" key={att.id}>
                  {isImage(att.mime) ? (
                    <AttachmentThumb att={att} />
                  ) : (
                    <span class="thumb file" aria-hidden="true">
                      <FileText size={20} />
                    </span>
                  )}
                  <span class="att-text">
                    <span class="att-name" title={att.name}>
                      {att.name}
                    </span>
                    <span class="muted small">{formatSize(att.size)}</span>
                  </span>
                  <button
                    type="button"
                    class="icon-btn"
                    aria-label={`${A.download} ${att.name}`}
                    title={A.download}
                    onClick={() => void save(att)}
                  >
                    <Download size={15} />
                  </button>
                  <button
                    type="button"
                    class="icon-btn"
                    aria-label={`${A.remove} ${att.name}`}
                    title={A.remove}
                    onClick={() => void remove(att)}
                  >
                    <Trash2 size={15} />
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      ))}
    </section>
  );
}
