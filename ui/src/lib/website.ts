// The address an item's website opens in the default browser. An address
// with its own scheme other than the web's (javascript:, file:, data:...)
// opens nothing: the opener must never run or reach what a stored item
// names.
const WEB = /^https?:\/\//i;
const OTHER_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

export function websiteAddress(url: string): string | null {
  const text = url.trim();
  if (text === '') return null;
  if (WEB.test(text)) return text;
  // "example.com:8443/x" has a port, not a scheme: a host comes before it.
  if (OTHER_SCHEME.test(text) && !/^[^:/]+\.[^:/]+:\d/.test(text) && !/^localhost:\d/i.test(text))
    return null;
  return `https://${text}`;
}
