// The small picture beside an integration's name: our own simple marks for
// the providers the dialog knows by name, the first letter of the display
// name for any other.

import type { JSX } from "react";

const FRAME = "inline-flex size-8 shrink-0 items-center justify-center rounded-[8px] bg-[var(--ql-surface-hover-strong)]";

function SlackMark() {
  // Four rounded bars crossing like a hash sign, one colour each.
  return (
    <svg viewBox="0 0 24 24" className="size-5" aria-hidden>
      <rect x="8" y="3" width="3" height="18" rx="1.5" fill="#36C5F0" />
      <rect x="13" y="3" width="3" height="18" rx="1.5" fill="#2EB67D" />
      <rect x="3" y="8" width="18" height="3" rx="1.5" fill="#E01E5A" />
      <rect x="3" y="13" width="18" height="3" rx="1.5" fill="#ECB22E" />
    </svg>
  );
}

function NotionMark() {
  // A page with a bold "N" on it.
  return (
    <svg viewBox="0 0 24 24" className="size-5" aria-hidden>
      <rect x="3.5" y="3.5" width="17" height="17" rx="2.5" fill="#fff" stroke="currentColor" strokeWidth="1.5" />
      <path d="M8.5 16.5v-9l7 9v-9" fill="none" stroke="#111" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

function HubspotMark() {
  // A hub with three spokes, each ending in a knob.
  return (
    <svg viewBox="0 0 24 24" className="size-5" aria-hidden>
      <g stroke="#FF7A59" strokeWidth="2" strokeLinecap="round">
        <path d="M14 13.5 19 6" />
        <path d="M12.5 15.5 6 19" />
        <path d="M12 11.5 6.5 6.5" />
      </g>
      <circle cx="13.5" cy="14" r="3.5" fill="#FF7A59" />
      <circle cx="19" cy="5.5" r="2" fill="#FF7A59" />
      <circle cx="5.5" cy="19.5" r="1.8" fill="#FF7A59" />
      <circle cx="6" cy="6" r="1.6" fill="#FF7A59" />
    </svg>
  );
}

const MARKS: Record<string, () => JSX.Element> = { slack: SlackMark, notion: NotionMark, hubspot: HubspotMark };

/** The provider's picture ("slack", "notion", "hubspot" in any case), else the name's first letter. */
export function ProviderMark({ provider, displayName, className = "" }: { provider: string; displayName: string; className?: string }) {
  const known = provider.trim().toLowerCase();
  const Mark = Object.hasOwn(MARKS, known) ? MARKS[known] : undefined;
  return (
    <span aria-hidden data-provider-mark={Mark ? known : "letter"} className={`${FRAME} ${Mark ? "" : "t-label"} ${className}`}>
      {Mark ? <Mark /> : displayName.slice(0, 1).toUpperCase()}
    </span>
  );
}
