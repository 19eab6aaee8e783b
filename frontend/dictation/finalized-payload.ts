// The payload of "dictation-session-finalized", the event that ends a
// snippet dictation (from the recorder or the instant microphone).

/** What the core sends with "dictation-session-finalized", read leniently. */
export interface FinalizedPayload {
  id: string | null;
  backend: string | null;
  transcript: string;
  sourceApp: string | null;
  dictationTone: string | null;
  settleMinWaitMs: number;
  settleQuietWindowMs: number;
  settleMaxWaitMs: number;
  hadSpeech: boolean;
}

export function readFinalizedPayload(raw: unknown): FinalizedPayload {
  const p = (typeof raw === "object" && raw !== null ? raw : {}) as Record<string, unknown>;
  const text = (v: unknown) => (typeof v === "string" ? v : null);
  const ms = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : fallback);
  return {
    id: text(p.id),
    backend: text(p.backend),
    transcript: text(p.transcript) ?? "",
    sourceApp: text(p.sourceApp),
    dictationTone: text(p.dictationTone),
    settleMinWaitMs: ms(p.settleMinWaitMs, 80),
    settleQuietWindowMs: ms(p.settleQuietWindowMs, 120),
    settleMaxWaitMs: ms(p.settleMaxWaitMs, 900),
    hadSpeech: p.hadSpeech === true,
  };
}

/** How long a stopped snippet may wait for its final transcript, by how long it listened. */
export function finalizeWatchdogMs(listeningMs: number): number {
  return Math.min(45_000, Math.max(15_000, 10_000 + listeningMs / 3));
}
