// The client of the maker's support service, over the program's HTTP
// facility: the only way out of the page to the network.
import { supportSnapshot } from '../lib/diagnostics';
import {
  S,
  SUPPORT_PRODUCT,
  referralRequest,
  ticketRequest,
  type ReferralInput,
  type TicketInput,
} from '../lib/support';
import { platform, type HttpResponse } from './platform';

/** The base of every request: the service's origin, as the program admits
 *  it (its value is the program's configuration). */
export const SUPPORT_BASE = () => platform.supportOrigin();

export interface TicketAnswer {
  id: string;
  [key: string]: unknown;
}

export interface TicketStatus {
  status?: string;
  aiSteps?: unknown;
  resolution?: unknown;
  [key: string]: unknown;
}

const userAgent = () => (typeof navigator === 'undefined' ? '' : navigator.userAgent);

const get = (path: string) => platform.httpFetch(`${SUPPORT_BASE()}${path}`, { method: 'GET' });

function parsed(response: HttpResponse): unknown {
  return JSON.parse(response.body);
}

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

// A refusal carries the service's own sentence when it gives one.
async function post(body: object, fallback: string): Promise<TicketAnswer> {
  const response = await platform.httpFetch(`${SUPPORT_BASE()}/api/support/tickets`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  let answer: unknown = {};
  try {
    answer = parsed(response);
  } catch {
    answer = {};
  }
  const fields = isObject(answer) ? answer : {};
  const ok = response.status >= 200 && response.status < 300;
  if (!ok || fields.id === undefined || fields.id === null || fields.id === '') {
    const error = typeof fields.error === 'string' && fields.error !== '' ? fields.error : fallback;
    throw new Error(error);
  }
  return { ...fields, id: String(fields.id) };
}

export const supportClient = {
  /** The service's flags for this product; empty on any failure. */
  async fetchConfig(): Promise<Record<string, unknown>> {
    try {
      const answer = parsed(await get(`/api/config/${SUPPORT_PRODUCT}`));
      return isObject(answer) && isObject(answer.flags) ? answer.flags : {};
    } catch {
      return {};
    }
  },

  /** Files a report; with `attachLogs` a fresh snapshot goes with it. */
  async fileTicket(input: TicketInput & { attachLogs: boolean }): Promise<TicketAnswer> {
    const logs = input.attachLogs ? await supportSnapshot() : null;
    return post(ticketRequest(input, logs, userAgent()), S.ticketFailed);
  },

  fileReferral(input: ReferralInput): Promise<TicketAnswer> {
    return post(referralRequest(input, userAgent()), S.referralFailed);
  },

  /** The service's answer whatever its HTTP status; fails only when there
   *  is no answer or it is not JSON. */
  async ticketStatus(id: string): Promise<TicketStatus> {
    const answer = parsed(await get(`/api/support/tickets/${encodeURIComponent(id)}`));
    return isObject(answer) ? answer : {};
  },
};
