// The rich summary display: participant cards, titled sections with their
// icons, evidence and quote cards that seek the recording, and images from
// the product's own hosts, around ordinary Markdown.

import {
  BarChart3,
  Calendar,
  CheckCircle2,
  CheckSquare,
  FileText,
  Flag,
  HelpCircle,
  Lightbulb,
  MessageCircle,
  MessageSquare,
  NotebookPen,
  Search,
  Sparkles,
  Target,
  TriangleAlert,
  Users,
  type LucideIcon,
} from "lucide-react";
import { useState } from "react";
import { Citation, Markdown } from "./markdown";
import { citationTime, initials, richSummaryNodes, signalCitationLabel, signalStart, summaryImageAllowed, type SummaryProfile } from "./rich-summary-display";
import { parseQlcmRichSummary, type QlcmAttributes, type QlcmNode, type QlcmSignal } from "./rich-summary-format";

const SECTION_ICONS: Record<string, LucideIcon> = {
  sparkle: Sparkles,
  checkbox: CheckSquare,
  question: HelpCircle,
  chat: MessageCircle,
  check: CheckCircle2,
  people: Users,
  note: NotebookPen,
  lightbulb: Lightbulb,
  flag: Flag,
  calendar: Calendar,
  target: Target,
  document: FileText,
  message: MessageSquare,
  chart: BarChart3,
  search: Search,
  warning: TriangleAlert,
};

export interface RichSummaryProps {
  markdown: string;
  signals?: Readonly<Record<string, QlcmSignal>>;
  profiles?: readonly SummaryProfile[];
  format?: "qlcm" | "markdown";
  onSeek?(seconds: number): void;
  onOpenExternal?(url: string): void;
}

function ProfileCard({ profile }: { profile: QlcmAttributes }) {
  const [imageFailed, setImageFailed] = useState(false);
  const image = profile["image-url"];
  const audience = (profile.audience ?? "").trim();
  return (
    <li data-testid="profile-card" className="flex items-center gap-2 rounded-[12px] border border-[var(--ql-border-subtle)] p-2">
      <span className="relative inline-flex size-8 shrink-0 items-center justify-center overflow-hidden rounded-full bg-[var(--ql-surface-hover)] t-label">
        {initials(profile.name)}
        {image && !imageFailed && summaryImageAllowed(image) && (
          <img src={image} alt="" loading="lazy" referrerPolicy="no-referrer" onError={() => setImageFailed(true)} className="absolute inset-0 size-full object-cover" />
        )}
      </span>
      <span className="min-w-0">
        <span className="t-body-strong block truncate">{profile.name}</span>
        {profile.role && <span className="t-caption block truncate text-[var(--ql-fg-secondary)]">{profile.role}</span>}
      </span>
      {audience && audience.toLowerCase() !== "unknown" && <span className="t-badge ml-auto rounded-full bg-[var(--ql-surface-hover)] px-2 py-0.5">{audience}</span>}
    </li>
  );
}

function Nodes({ nodes, props }: { nodes: QlcmNode[]; props: RichSummaryProps }) {
  const signals = props.signals ?? {};
  return (
    <>
      {nodes.map((node, i) => {
        switch (node.type) {
          case "markdown":
            return <Markdown key={i} onSeek={props.onSeek} onOpenExternal={props.onOpenExternal} signals={signals}>{node.markdown}</Markdown>;
          case "profile-grid": {
            const named = node.profiles.filter((p) => (p.name ?? "").trim());
            if (named.length === 0) return null;
            return (
              <section key={i} aria-label="Participants" className="my-3">
                <ul className="grid grid-cols-[repeat(auto-fill,minmax(180px,1fr))] gap-2">
                  {named.map((p, j) => (
                    <ProfileCard key={j} profile={p} />
                  ))}
                </ul>
              </section>
            );
          }
          case "summary-section": {
            const Icon = SECTION_ICONS[node.attrs.icon ?? ""] ?? NotebookPen;
            return (
              <section key={i} data-testid="summary-section" className="my-3 rounded-[12px] border border-[var(--ql-border-subtle)] p-3">
                <h3 className="t-body-strong mb-1 flex items-center gap-2">
                  <Icon aria-hidden className="size-4" />
                  {node.attrs.title?.trim() || "Summary"}
                </h3>
                <Nodes nodes={parseQlcmRichSummary(node.markdown, { normalize: false, stripFrontmatter: false })} props={props} />
              </section>
            );
          }
          case "signal-card": {
            const signal = signals[node.attrs["extraction-id"] ?? ""];
            if (!signal) return null;
            const start = signalStart(signal);
            return (
              <p key={i} className="my-1">
                <Citation signal seconds={start} onSeek={props.onSeek} label={signalCitationLabel(signal.summary, start === null ? null : citationTime(start))} />
              </p>
            );
          }
          case "quote-card": {
            const at = Number(node.attrs.at);
            const seekable = node.attrs.at !== undefined && node.attrs.at.trim() !== "" && Number.isFinite(at) && props.onSeek;
            const time = Number.isFinite(at) && node.attrs.at?.trim() ? citationTime(at) : null;
            const caption = [node.attrs.speaker?.trim(), time].filter(Boolean).join(" · ");
            const body = (
              <>
                <span className="t-body block">“{node.quote}”</span>
                {caption && <span className="t-caption mt-1 block text-[var(--ql-fg-secondary)]">{caption}</span>}
              </>
            );
            return seekable ? (
              <button key={i} type="button" data-testid="quote-card" onClick={() => props.onSeek!(at)} className="my-2 block w-full rounded-[12px] border-l-2 border-[var(--ql-border-brand,#7c5cff)] bg-[var(--ql-surface-hover)] p-3 text-left">
                {body}
              </button>
            ) : (
              <blockquote key={i} data-testid="quote-card" className="my-2 rounded-[12px] border-l-2 border-[var(--ql-border-brand,#7c5cff)] bg-[var(--ql-surface-hover)] p-3">
                {body}
              </blockquote>
            );
          }
          case "image-card": {
            const src = node.attrs.src ?? "";
            if (!summaryImageAllowed(src)) return null;
            return (
              <figure key={i} className="my-3">
                <img src={src} alt={node.attrs.alt ?? ""} loading="lazy" referrerPolicy="no-referrer" className="max-w-full rounded-[8px]" />
                {node.attrs.alt && <figcaption className="t-caption mt-1 text-[var(--ql-fg-secondary)]">{node.attrs.alt}</figcaption>}
              </figure>
            );
          }
        }
      })}
    </>
  );
}

export function RichSummary(props: RichSummaryProps) {
  const nodes = richSummaryNodes(props.markdown, props.format ?? "qlcm", props.profiles ?? []);
  return (
    <div data-testid="rich-summary">
      <Nodes nodes={nodes} props={props} />
    </div>
  );
}
