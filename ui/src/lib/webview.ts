/** The engine version in the webview's user agent: the numbers of the first
 *  "Chrome/" followed by four dot-separated numbers, or nothing. */
export function webviewVersion(userAgent: string): string | undefined {
  return /Chrome\/(\d+\.\d+\.\d+\.\d+)/.exec(userAgent)?.[1];
}
