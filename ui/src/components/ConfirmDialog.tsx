import { Modal } from './Modal';
import { common } from '../texts';

export interface ConfirmDialogProps {
  title: string;
  /** Shown with its line breaks. */
  message: string;
  confirmLabel?: string;
  cancelLabel?: string;
  /** Draws the confirm button as a destructive action. */
  danger?: boolean;
  /** See Modal. */
  backdropClass?: string;
  onConfirm: () => void;
  onCancel: () => void;
}

/** The page's own OK / Cancel question. Escape, the backdrop and the close
 *  button count as Cancel. */
export function ConfirmDialog(props: ConfirmDialogProps) {
  const {
    title,
    message,
    confirmLabel = common.ok,
    cancelLabel = common.cancel,
    danger,
    backdropClass,
    onConfirm,
    onCancel,
  } = props;
  return (
    <Modal
      label={title}
      onDismiss={onCancel}
      backdropClass={backdropClass}
      foot={
        <>
          {/* A destructive question starts on Cancel, so Enter alone never destroys. */}
          <button type="button" class="btn" data-autofocus={danger ? true : undefined} onClick={onCancel}>
            {cancelLabel}
          </button>
          <button
            type="button"
            class={danger ? 'btn btn-danger' : 'btn btn-primary'}
            data-autofocus={danger ? undefined : true}
            onClick={onConfirm}
          >
            {confirmLabel}
          </button>
        </>
      }
    >
      <p class="modal-message">{message}</p>
    </Modal>
  );
}
