import type { ProfileInfo } from '../api/types';

export const PRIMARY: ProfileInfo = { id: 'default', name: 'Primary', role: 'primary', has_vault: true };
export const ALEX: ProfileInfo = { id: 'a1b2', name: 'Alex', role: 'son', has_vault: false };
