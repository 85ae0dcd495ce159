import { useEffect, useState } from 'preact/hooks';
import { X } from 'lucide-preact';
import { checkForUpdate } from '../../lib/updates';
import { T, updateBanner } from './texts';

/** Asks once, when the screen opens, whether an update is offered, and
 *  tells of it until dismissed; a failed check shows nothing. */
export function UpdateBanner({ onUpdate }: { onUpdate(): void }) {
  const [version, setVersion] = useState('');
  useEffect(() => {
    let open = true;
    checkForUpdate().then(
      (offer) => open && offer && setVersion(offer.version),
      () => {},
    );
    return () => {
      open = false;
    };
  }, []);
  if (!version) return null;
  return (
    <div class="banner" role="status">
      <span>{updateBanner(version)}</span>
      <button type="button" class="btn btn-primary small" onClick={onUpdate}>
        {T.updateNow}
      </button>
      <button type="button" class="icon-btn" aria-label={T.dismiss} onClick={() => setVersion('')}>
        <X size={16} />
      </button>
    </div>
  );
}
