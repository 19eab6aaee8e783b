// What the settings page says about each dictation speech engine.

export const DICTATION_ENGINE_DESCRIPTIONS: Readonly<Record<string, string>> = {
  auto: "Recommended · uses your selected transcription engine, then a lightweight local fallback",
  apple_speech: "⚡ Streamed · on-device · private · free",
  parakeet: "Most accurate on-device · slight delay on long clips",
  whisper: "On-device · slower & less accurate than Parakeet",
  ql_transcription: "Recommended when signed in · streams automatically · retries from saved audio",
  deepgram: "⚡ Streamed · cloud · fast & accurate · needs API key",
  openai: "Cloud · accurate · upload time grows with length",
  groq: "Cloud · fast · upload time grows with length",
};

/** The engines explanation; the Apple engines are named only where they are offered. */
export function dictationEnginesExplanation(appleEnginesOffered: boolean): string {
  return appleEnginesOffered
    ? "Streamed engines (Apple, Quillory, Deepgram) transcribe while you speak and paste almost instantly. On-device engines (Apple, Parakeet, Whisper) keep audio private and need no network — Parakeet is the most accurate. Batch cloud engines (OpenAI, Groq) add upload time that grows with how long you speak."
    : "Streamed engines (Quillory, Deepgram) transcribe while you speak and paste almost instantly. On-device engines (Parakeet, Whisper) keep audio private and need no network — Parakeet is the most accurate. Batch cloud engines (OpenAI, Groq) add upload time that grows with how long you speak.";
}
