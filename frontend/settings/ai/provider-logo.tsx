// The small marks that stand before a provider's name in the AI settings:
// the provider's initial on its own colour, drawn here so that no picture
// has to be fetched.

import { cn } from "../../ui/cn";

export type LogoProvider = "openai" | "anthropic" | "groq" | "deepgram" | "quillory" | "nvidia" | "ollama";

const LOGOS: Readonly<Record<LogoProvider, { letter: string; colour: string; label: string }>> = {
  openai: { letter: "O", colour: "#10a37f", label: "OpenAI" },
  anthropic: { letter: "A", colour: "#c9773f", label: "Anthropic" },
  groq: { letter: "G", colour: "#f55036", label: "Groq" },
  deepgram: { letter: "D", colour: "#13ef93", label: "Deepgram" },
  quillory: { letter: "Q", colour: "var(--ql-surface-brand)", label: "Quillory" },
  nvidia: { letter: "N", colour: "#76b900", label: "NVIDIA" },
  ollama: { letter: "O", colour: "#6b7280", label: "Ollama" },
};

export function ProviderLogo({ provider, size = 16, className }: { provider: LogoProvider; size?: number; className?: string }) {
  const logo = LOGOS[provider];
  return (
    <span
      aria-hidden
      data-logo={provider}
      className={cn("inline-flex shrink-0 items-center justify-center rounded-[4px] font-semibold text-white", className)}
      style={{ width: size, height: size, fontSize: Math.round(size * 0.62), background: logo.colour }}
    >
      {logo.letter}
    </span>
  );
}

/** The logo of an assistant or transcription value, where it has one. */
export function logoOfValue(value: string | null): LogoProvider | null {
  if (!value) return null;
  if (value === "ql_agent" || value.startsWith("ql_transcription")) return "quillory";
  if (value.startsWith("openai")) return "openai";
  if (value.startsWith("anthropic")) return "anthropic";
  if (value.startsWith("groq")) return "groq";
  if (value.startsWith("deepgram")) return "deepgram";
  return null;
}
