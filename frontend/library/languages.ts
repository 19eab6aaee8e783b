export const TRANSCRIPTION_LANGUAGES: readonly { code: string; label: string }[] = [
  { code: "auto", label: "Auto (detect)" },
  { code: "en", label: "English" },
  { code: "de", label: "Deutsch (German)" },
  { code: "es", label: "Espanol (Spanish)" },
  { code: "fr", label: "Francais (French)" },
  { code: "it", label: "Italiano (Italian)" },
  { code: "pt", label: "Portugues (Portuguese)" },
  { code: "nl", label: "Nederlands (Dutch)" },
  { code: "sv", label: "Svenska (Swedish)" },
  { code: "no", label: "Norsk (Norwegian)" },
  { code: "da", label: "Dansk (Danish)" },
];

export function normalize_language_code(code: string | null | undefined): string {
  const trimmed = (code ?? "").trim();
  return trimmed.length === 0 ? "auto" : trimmed;
}

export function language_label(code: string | null | undefined): string {
  const normalized = normalize_language_code(code);
  return TRANSCRIPTION_LANGUAGES.find((l) => l.code === normalized)?.label ?? normalized;
}
