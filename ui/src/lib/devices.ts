import type { DeviceInfo } from '../api/types';

// Halves go up, as people read "1.5 minutes ago" as two.
const round = (x: number) => Math.floor(x + 0.5);

/** The sync state line of a paired phone. A last contact ahead of this
 *  machine's clock reads "just now". */
export function deviceSyncText(device: Pick<DeviceInfo, 'status' | 'last_seen'>, nowMs = Date.now()): string {
  if (device.status === 'wiped') return 'wipe pending';
  if (!device.last_seen) return 'not synced yet';
  const m = round((nowMs / 1000 - device.last_seen) / 60);
  if (m < 1) return 'synced just now';
  if (m < 60) return `synced ${m} min ago`;
  const h = round(m / 60);
  if (h < 24) return `synced ${h} h ago`;
  return `synced ${round(h / 24)} d ago`;
}
