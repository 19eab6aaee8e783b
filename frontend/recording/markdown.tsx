// The one Markdown renderer of the dashboard: notes previews, summaries,
// enhanced notes, chat answers and rich summaries all draw through it, so
// one rule decides which links and images text from a model or a file may
// carry. No raw HTML is rendered; outside links open in the system browser
// (HTTP and HTTPS only); images load only from this site or the product's
// own HTTPS hosts; "ql-cite://" links become citations that seek the
// recording.

import { Check } from "lucide-react";
import { useState, type ReactNode } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { invoke } from "../shell/bridge";
import type { QlcmSignal } from "./rich-summary-format";
import { citationTime, isSameSitePath, isWebUrl, parseCitation, signalCitationLabel, signalStart, summaryImageAllowed, summaryLinkUrl } from "./rich-summary-display";

export interface MarkdownProps {
  children: string;
  /** Seeks the recording to a second; citations with a time become buttons when given. */
  onSeek?(seconds: number): void;
  /** Opens an outside address; the system browser through `open_url` when not given. */
  onOpenExternal?(url: string): void;
  signals?: Readonly<Record<string, QlcmSignal>>;
  size?: "compact" | "comfortable";
  className?: string;
}

/** Hands an HTTP or HTTPS address to the system browser; anything else is refused. */
export function openExternalUrl(url: string): void {
  if (!isWebUrl(url)) {
    console.warn("[Markdown] Refused to open a non-web address");
    return;
  }
  invoke("open_url", { url }).catch((error) => console.error("[Markdown] Failed to open link:", error));
}

export function Citation({ text, seconds, label, onSeek, signal }: { text?: string; seconds: number | null; label?: string; onSeek?(s: number): void; signal?: boolean }) {
  const shown = text?.trim() ? text : "Evidence";
  if (seconds === null || !onSeek) {
    return (
      <span data-testid="citation" aria-label={label} className="text-[var(--ql-fg-secondary)]">
        {shown}
      </span>
    );
  }
  const t = citationTime(seconds);
  return (
    <button
      type="button"
      data-testid="citation"
      aria-label={label ?? `Jump to ${t}`}
      onClick={() => onSeek(seconds)}
      className="t-caption mx-0.5 inline-flex items-center rounded-full bg-[var(--ql-surface-hover)] px-1.5 py-px align-baseline text-[var(--ql-fg-brand,#7c5cff)] hover:underline"
    >
      {signal ? `${shown} · ${t}` : t}
    </button>
  );
}

function SummaryImage({ src, alt }: { src: string; alt: string }) {
  const [failed, setFailed] = useState(false);
  if (failed || !summaryImageAllowed(src)) return null;
  return <img src={src} alt={alt} loading="lazy" referrerPolicy="no-referrer" onError={() => setFailed(true)} className="my-2 max-w-full rounded-[8px]" />;
}

const text = (children: ReactNode): string =>
  typeof children === "string" ? children : Array.isArray(children) ? children.map(text).join("") : typeof children === "number" ? String(children) : "";

export function Markdown({ children, onSeek, onOpenExternal, signals = {}, size = "compact", className = "" }: MarkdownProps) {
  const open = onOpenExternal ?? openExternalUrl;
  const components: Components = {
    a: ({ href, children: label }) => {
      const url = href ?? "";
      const citation = parseCitation(url);
      if (citation?.kind === "timestamp") return <Citation seconds={citation.seconds} onSeek={onSeek} />;
      if (citation?.kind === "signal") {
        const signal = signals[citation.id];
        const start = signalStart(signal);
        const summary = signal?.summary ?? null;
        return (
          <span title={summary?.trim() ? summary : "Evidence"}>
            <Citation signal text={text(label)} seconds={start} onSeek={onSeek} label={signalCitationLabel(summary, start === null ? null : citationTime(start))} />
          </span>
        );
      }
      if (citation) return <Citation seconds={null} />;
      if (isWebUrl(url)) {
        return (
          <button type="button" data-href={url} onClick={() => open(url)} className="text-[var(--ql-fg-brand,#7c5cff)] underline underline-offset-2">
            {label}
          </button>
        );
      }
      if (/^(mailto|tel):/i.test(url)) {
        return (
          <a href={url} target="_blank" rel="noopener noreferrer" className="text-[var(--ql-fg-brand,#7c5cff)] underline underline-offset-2">
            {label}
          </a>
        );
      }
      if (isSameSitePath(url) || !url) return <span>{label}</span>;
      return (
        <a href={url} className="underline underline-offset-2">
          {label}
        </a>
      );
    },
    img: ({ src, alt }) => (typeof src === "string" ? <SummaryImage src={src} alt={alt ?? ""} /> : null),
    table: ({ children: rows }) => (
      <div className="my-2 overflow-x-auto rounded-[10px] border border-[var(--ql-border-subtle)]">
        <table className="w-full border-collapse text-left">{rows}</table>
      </div>
    ),
    th: ({ children: cell }) => <th className="border-b border-[var(--ql-border-subtle)] bg-[var(--ql-surface-hover)] px-3 py-1.5 font-semibold">{cell}</th>,
    td: ({ children: cell }) => <td className="border-b border-[var(--ql-border-subtle)] px-3 py-1.5">{cell}</td>,
    input: ({ checked, type }) =>
      type === "checkbox" ? (
        <span role="checkbox" aria-checked={Boolean(checked)} aria-readonly data-testid="task-marker" className={`mr-1.5 inline-flex size-3.5 items-center justify-center rounded-full border align-[-2px] ${checked ? "border-[var(--ql-fg-brand,#7c5cff)] bg-[var(--ql-fg-brand,#7c5cff)] text-white" : "border-[var(--ql-border-strong,#999)]"}`}>
          {checked && <Check aria-hidden className="size-2.5" />}
        </span>
      ) : null,
    h1: ({ children: c }) => <h1 className="t-title-lg mt-4 mb-2 first:mt-0">{c}</h1>,
    h2: ({ children: c }) => <h2 className="t-title-md mt-4 mb-2 first:mt-0">{c}</h2>,
    h3: ({ children: c }) => <h3 className="t-body-strong mt-3 mb-1.5 first:mt-0">{c}</h3>,
    h4: ({ children: c }) => <h4 className="t-body-strong mt-3 mb-1">{c}</h4>,
    h5: ({ children: c }) => <h5 className="t-label mt-2 mb-1">{c}</h5>,
    h6: ({ children: c }) => <h6 className="t-caption mt-2 mb-1 uppercase">{c}</h6>,
    p: ({ children: c }) => <p className="my-1.5">{c}</p>,
    ul: ({ children: c, className: cls }) => <ul className={`my-1.5 pl-5 ${cls?.includes("contains-task-list") ? "list-none pl-1" : "list-disc"}`}>{c}</ul>,
    ol: ({ children: c }) => <ol className="my-1.5 list-decimal pl-5">{c}</ol>,
    li: ({ children: c }) => <li className="my-0.5">{c}</li>,
    blockquote: ({ children: c }) => <blockquote className="my-2 border-l-2 border-[var(--ql-border-strong,#999)] pl-3 text-[var(--ql-fg-secondary)]">{c}</blockquote>,
    hr: () => <hr className="my-3 border-[var(--ql-border-subtle)]" />,
    code: ({ children: c, className: cls }) =>
      cls?.startsWith("language-") ? <code className={cls}>{c}</code> : <code className="rounded-[4px] bg-[var(--ql-surface-hover)] px-1 py-px font-mono text-[0.9em]">{c}</code>,
    pre: ({ children: c }) => <pre className="my-2 overflow-x-auto rounded-[8px] bg-[var(--ql-surface-hover)] p-3 font-mono text-[13px]">{c}</pre>,
  };
  return (
    <div data-testid="markdown" className={`${size === "comfortable" ? "text-[15px] leading-6" : "t-body"} break-words ${className}`}>
      <ReactMarkdown remarkPlugins={[remarkGfm]} skipHtml urlTransform={summaryLinkUrl} components={components}>
        {children}
      </ReactMarkdown>
    </div>
  );
}
