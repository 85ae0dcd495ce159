import { useEffect, useRef, useState } from 'preact/hooks';
import type { ComponentChildren } from 'preact';
import { AlertTriangle, FileJson, FileSpreadsheet, FileUp, ShieldCheck } from 'lucide-preact';
import { commandClient } from '../../api/commandClient';
import { platform } from '../../api/platform';
import type { ItemRecord } from '../../api/types';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { Modal } from '../../components/Modal';
import { errorText } from '../../lib/errors';
import { ImportReviewDialog } from './ImportReviewDialog';
import { X, exported, importedMessage } from './texts';
import './transfer.css';

export interface ImportExportDialogProps {
  onClose(): void;
  onChanged(): void;
  flash(text: string): void;
}

function afterPaint(fn: () => void) {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(fn, 0));
  else setTimeout(fn, 0);
}

function ActionRow(p: {
  icon: ComponentChildren;
  title: string;
  line: string;
  disabled: boolean;
  onClick(): void;
}) {
  return (
    <button type="button" class="click-row transfer-row" disabled={p.disabled} onClick={p.onClick}>
      <span class="transfer-icon" aria-hidden="true">
        {p.icon}
      </span>
      <span class="transfer-text">
        <span class="transfer-title">{p.title}</span>
        <span class="transfer-line">{p.line}</span>
      </span>
    </button>
  );
}

export function ImportExportDialog({ onClose, onChanged, flash }: ImportExportDialogProps) {
  const [busy, setBusy] = useState(false);
  const [preview, setPreview] = useState<ItemRecord[] | null>(null);
  const [imported, setImported] = useState<number | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // One action at a time: every row is disabled from the native dialog to
  // the command's answer. A dialog closed without a choice ends it quietly.
  const run = async (steps: () => Promise<void>) => {
    setBusy(true);
    try {
      await steps();
    } catch (e) {
      flash(errorText(e, X.operationFailed));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const backup = () =>
    run(async () => {
      const dest = await platform.saveDialog({
        defaultPath: X.backupDefault,
        filters: [{ name: X.backupFilter, extensions: ['quorvane-vault'] }],
      });
      if (typeof dest !== 'string') return;
      await commandClient.exportEncrypted(dest);
      flash(X.backupSaved);
    });

  const importFile = () =>
    run(async () => {
      const src = await platform.openDialog({
        multiple: false,
        filters: [{ name: X.openFilter, extensions: ['json', 'csv'] }],
      });
      if (typeof src !== 'string') return;
      const items = await commandClient.previewImport(src, 'auto');
      if (!alive.current) return;
      if (items.length === 0) flash(X.noItems);
      else setPreview(items);
    });

  const plaintext = (fmt: 'csv' | 'json') =>
    run(async () => {
      const dest = await platform.saveDialog({
        defaultPath: `quorvane-export.${fmt}`,
        filters: [{ name: fmt.toUpperCase(), extensions: [fmt] }],
      });
      if (typeof dest !== 'string') return;
      await commandClient.exportPlaintext(dest, fmt);
      flash(exported(fmt));
    });

  if (preview) {
    return (
      <ImportReviewDialog
        items={preview}
        onCancel={() => setPreview(null)}
        onImported={(n) => {
          setPreview(null);
          setImported(n);
          // The vault screen reloads every item; asked for once the result
          // is on screen, since the program answers one call at a time and
          // the window's frames wait on it too.
          afterPaint(onChanged);
        }}
      />
    );
  }

  if (imported !== null) {
    return (
      <ConfirmDialog
        title={X.importedTitle}
        message={importedMessage(imported)}
        confirmLabel={X.importAnother}
        cancelLabel={X.done}
        backdropClass="still"
        onConfirm={() => {
          setImported(null);
          void importFile();
        }}
        onCancel={() => {
          setImported(null);
          onClose();
        }}
      />
    );
  }

  return (
    <Modal
      label={X.label}
      title={X.title}
      onDismiss={onClose}
      width={520}
      class="transfer"
      backdropClass="still"
    >
      <section class="transfer-section">
        <h3 class="transfer-head">{X.backup}</h3>
        <ActionRow
          icon={<ShieldCheck size={20} />}
          title={X.encryptedBackup}
          line={X.encryptedBackupLine}
          disabled={busy}
          onClick={() => void backup()}
        />
      </section>
      <section class="transfer-section">
        <h3 class="transfer-head">{X.importSection}</h3>
        <ActionRow
          icon={<FileUp size={20} />}
          title={X.importFile}
          line={X.importFileLine}
          disabled={busy}
          onClick={() => void importFile()}
        />
        <p class="transfer-hint muted">{X.importHint}</p>
      </section>
      <section class="transfer-section">
        <h3 class="transfer-head">{X.exportSection}</h3>
        <p class="transfer-warning" role="note">
          <AlertTriangle size={16} aria-hidden="true" />
          <span>{X.plaintextWarning}</span>
        </p>
        <ActionRow
          icon={<FileSpreadsheet size={20} />}
          title={X.plaintextCsv}
          line={X.plaintextCsvLine}
          disabled={busy}
          onClick={() => void plaintext('csv')}
        />
        <ActionRow
          icon={<FileJson size={20} />}
          title={X.plaintextJson}
          line={X.plaintextJsonLine}
          disabled={busy}
          onClick={() => void plaintext('json')}
        />
      </section>
    </Modal>
  );
}
