// The fixed texts of the About screen, exactly as the product words them.
import { MAKER, PRODUCT, PRODUCT_PAGE, UI_VERSION } from '../../texts';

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
  { label: AB.website, url: PRODUCT_PAGE },
  { label: AB.privacy, url: `${PRODUCT_PAGE}/privacy` },
  { label: AB.terms, url: `${PRODUCT_PAGE}/terms` },
] as const;
