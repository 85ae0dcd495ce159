// The fixed texts of the About screen, exactly as the product words them.
import { MAKER, MAKER_SITE, PRODUCT, UI_VERSION } from '../../texts';

export const AB = {
  title: 'About',
  product: PRODUCT,
  version: `Version ${UI_VERSION}`,
  engine: (version: string) => `WebView2 · Chromium ${version}`,
  copyright: (year: number) => `© ${year} ${MAKER}`,
  madeBy: `${PRODUCT} is made by ${MAKER}.`,
  pitch:
    'A local, zero-knowledge password manager. Your vault and master password never leave this device and are never sent to Quorvane or any server.',
  website: 'Website',
  privacy: 'Privacy',
  terms: 'Terms',
  ok: 'OK',
};

export const ABOUT_LINKS = [
  { label: AB.website, url: `${MAKER_SITE}/my-vault` },
  { label: AB.privacy, url: `${MAKER_SITE}/my-vault/privacy` },
  { label: AB.terms, url: `${MAKER_SITE}/my-vault/terms` },
] as const;
