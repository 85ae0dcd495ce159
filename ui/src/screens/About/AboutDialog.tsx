import { Info } from 'lucide-preact';
import { platform } from '../../api/platform';
import { Modal } from '../../components/Modal';
import { webviewVersion } from '../../lib/webview';
import { ABOUT_LINKS, AB } from './texts';
import './about.css';

export function AboutDialog({ onClose }: { onClose(): void }) {
  const engine = webviewVersion(navigator.userAgent);
  const open = (url: string) => void platform.openUrl(url).catch(() => {});
  return (
    <Modal
      label={AB.title}
      onDismiss={onClose}
      width={440}
      class="about"
      foot={
        <button type="button" class="btn btn-primary" onClick={onClose}>
          {AB.ok}
        </button>
      }
    >
      <div class="about-head">
        <span class="about-disc" aria-hidden="true">
          <Info size={22} />
        </span>
        <div class="about-name">
          <strong>{AB.product}</strong>
          <span class="about-muted">{AB.version}</span>
          {engine && <span class="about-muted">{AB.engine(engine)}</span>}
          <span class="about-muted">{AB.copyright(new Date().getFullYear())}</span>
        </div>
      </div>
      <p class="about-text">
        {AB.madeBy} {AB.pitch}
      </p>
      <nav class="about-links">
        {ABOUT_LINKS.map((link) => (
          <button type="button" class="link" key={link.url} onClick={() => open(link.url)}>
            {link.label}
          </button>
        ))}
      </nav>
    </Modal>
  );
}
