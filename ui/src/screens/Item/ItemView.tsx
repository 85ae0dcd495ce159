import { useState } from 'preact/hooks';
import { Archive, ArchiveRestore, Copy, ExternalLink, Eye, EyeOff, Lock, Pencil, Star } from 'lucide-preact';
import { platform } from '../../api/platform';
import type { ItemRecord } from '../../api/types';
import { displayTitle, kindInfo } from '../../lib/items';
import { websiteAddress } from '../../lib/website';
import { AttachmentsPanel } from '../Attachments/AttachmentsPanel';
import { KindIcon } from '../../components/KindIcon';
import { V } from './texts';
import { TotpField } from './TotpField';

export type CopyHandler = (label: string, value: string, secret: boolean) => void;

interface DetailFieldProps {
  label: string;
  value: string;
  mono?: boolean;
  secret?: boolean;
  onCopy(value: string): void;
}

// One row of the view. A secret is twelve dots whatever its length, so the
// screen never tells how long it is.
export function DetailField({ label, value, mono, secret, onCopy }: DetailFieldProps) {
  const [shown, setShown] = useState(false);
  if (value === '') return null;
  const masked = secret && !shown;
  return (
    <div class="detail-field">
      <div class="field-label">{label}</div>
      <div class="field-line">
        <span class={`field-value${secret || mono ? ' mono' : ''}${masked ? ' masked' : ''}`}>
          {masked ? V.mask : value}
        </span>
        <span class="field-tools">
          {secret && (
            <button
              type="button"
              class="btn btn-ghost small"
              aria-label={`${shown ? V.hide : V.show} ${label}`}
              onClick={() => setShown(!shown)}
            >
              {shown ? <EyeOff size={14} aria-hidden="true" /> : <Eye size={14} aria-hidden="true" />}
              {shown ? V.hide : V.show}
            </button>
          )}
          <button
            type="button"
            class="icon-btn"
            aria-label={`${V.copy} ${label}`}
            title={V.copy}
            onClick={() => onCopy(value)}
          >
            <Copy size={15} />
          </button>
        </span>
      </div>
    </div>
  );
}

interface Props {
  record: ItemRecord;
  itemId: string | null;
  onEdit(): void;
  onArchive(archived: boolean): void;
  onCopy: CopyHandler;
  onChanged(): void;
  flash(text: string): void;
}

const openWebsite = (url: string) => {
  const address = websiteAddress(url);
  if (address) platform.openUrl(address).catch(() => {});
};

export function ItemView({ record, itemId, onEdit, onArchive, onCopy, onChanged, flash }: Props) {
  const kind = kindInfo(record.kind);
  return (
    <article class="item-view">
      <header class="item-head">
        <KindIcon kind={record.kind} size={22} />
        <div class="item-head-text">
          <h1 class="item-title">
            <span>{displayTitle(record.title)}</span>
            {record.favorite && <Star class="fav-star" size={16} aria-label="Favorite" />}
          </h1>
          <div class="muted">{kind.label}</div>
        </div>
        <div class="item-head-actions">
          {record.archived ? (
            <button type="button" class="btn" title={V.restoreTitle} onClick={() => onArchive(false)}>
              <ArchiveRestore size={15} aria-hidden="true" /> {V.restore}
            </button>
          ) : (
            <button type="button" class="btn" title={V.archiveTitle} onClick={() => onArchive(true)}>
              <Archive size={15} aria-hidden="true" /> {V.archive}
            </button>
          )}
          <button type="button" class="btn btn-primary" onClick={onEdit}>
            <Pencil size={15} aria-hidden="true" /> {V.edit}
          </button>
        </div>
      </header>

      <div class="fields">
        <DetailField
          label={V.username}
          value={record.username}
          onCopy={(v) => onCopy(V.username, v, false)}
        />
        <DetailField
          label={V.password}
          value={record.password}
          secret
          onCopy={(v) => onCopy(V.password, v, true)}
        />
        {record.totp !== '' && (
          <TotpField secret={record.totp} onCopy={(code) => onCopy(V.oneTimeCode, code, true)} />
        )}
        {record.url !== '' && (
          <div class="detail-field">
            <div class="field-label">{V.website}</div>
            <div class="field-line">
              {/* Never a live link: a click goes through the opener with the
                  same checks as "Open website". */}
              <button
                type="button"
                class="field-value linkish ellipsis"
                onClick={() => openWebsite(record.url)}
              >
                {record.url}
              </button>
              <span class="field-tools">
                <button
                  type="button"
                  class="icon-btn"
                  aria-label={V.openWebsite}
                  title={V.openWebsite}
                  onClick={() => openWebsite(record.url)}
                >
                  <ExternalLink size={15} />
                </button>
                <button
                  type="button"
                  class="icon-btn"
                  aria-label={V.copyWebsite}
                  title={V.copyWebsite}
                  onClick={() => onCopy(V.website, record.url, false)}
                >
                  <Copy size={15} />
                </button>
              </span>
            </div>
          </div>
        )}
        {record.custom.map((f, i) => {
          const label = f.label === '' ? V.field : f.label;
          return (
            <DetailField
              key={i}
              label={label}
              value={f.value}
              secret={f.secret}
              onCopy={(v) => onCopy(label, v, f.secret)}
            />
          );
        })}
        {record.notes !== '' && (
          <div class="detail-field">
            <div class="field-label">{V.notes}</div>
            <div class="field-value notes">{record.notes}</div>
          </div>
        )}
      </div>

      {itemId && (
        <AttachmentsPanel
          itemId={itemId}
          attachments={record.attachments ?? []}
          onChanged={onChanged}
          flash={flash}
        />
      )}

      <footer class="item-foot muted">
        <span>
          <Lock size={12} aria-hidden="true" /> {V.encryptedLocally}
        </span>
        {record.updated_at > 0 && (
          <span>{V.updated + new Date(record.updated_at * 1000).toLocaleString()}</span>
        )}
      </footer>
    </article>
  );
}
