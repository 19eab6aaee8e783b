// Waiting for a dictation's live text to settle: the speech engine may still
// be sending its last words when the dictation stops, so the text that is
// used is the one that stopped changing.

import type { FinalizedPayload } from "./finalized-payload";

const SETTLE_POLL_MS = 35;
const PIGGYBACK_POLL_MS = 40;
const PIGGYBACK_MAX_WAIT_MS = 900;

export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The live text as the session holds it now. */
export interface LiveText {
  /** The final lines and the interim words, merged. */
  text(): string;
  interim(): string;
  /** Whether a final line came at all. */
  sawFinal(): boolean;
}

/**
 * Waits for the live text to stop changing, within the payload's bounds, and
 * answers it; `stale` ends the wait early once the session moved on.
 */
export async function settleLiveText(
  live: LiveText,
  bounds: Pick<FinalizedPayload, "settleMinWaitMs" | "settleQuietWindowMs" | "settleMaxWaitMs">,
  stale: () => boolean,
): Promise<string> {
  const begin = Date.now();
  let last = live.text();
  let changedAt = begin;
  for (;;) {
    const now = Date.now();
    const snapshot = live.text();
    if (snapshot !== last) {
      last = snapshot;
      changedAt = now;
    }
    const quiet = bounds.settleQuietWindowMs + (live.sawFinal() ? 0 : 110);
    const settled = now - begin >= bounds.settleMinWaitMs && now - changedAt >= quiet && !live.interim();
    if (settled || now - begin >= bounds.settleMaxWaitMs || stale()) return snapshot;
    await sleep(SETTLE_POLL_MS);
  }
}

/**
 * A dictation during a meeting recording: the meeting's live transcript
 * has no end of its own, so the text is taken once it has been quiet a
 * moment (longer before any final line), within 900 ms.
 */
export async function quietPiggybackText(live: LiveText): Promise<string> {
  const begin = Date.now();
  let last = live.text();
  let changedAt = begin;
  for (;;) {
    await sleep(PIGGYBACK_POLL_MS);
    const now = Date.now();
    const snapshot = live.text();
    if (snapshot !== last) {
      last = snapshot;
      changedAt = now;
    }
    const quiet = live.sawFinal() ? 120 : 240;
    if ((now - begin >= 60 && now - changedAt >= quiet && !live.interim()) || now - begin >= PIGGYBACK_MAX_WAIT_MS) break;
  }
  return last;
}
