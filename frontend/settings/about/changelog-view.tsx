// The changelog page of the settings: each entry with its version pill and
// date in a left column that stays in view while scrolling, its lead and
// its sections with their platform tags on the right.

import { Loader2 } from "lucide-react";
import { useEffect, useState } from "react";
import { Markdown } from "../../recording/markdown";
import { invoke } from "../../shell/bridge";
import { EmptyState } from "../../ui/empty-state";
import { cleanPreamble, findLegend, formatChangelogDate, parseChangelog, sectionBlocks, versionPill, type ChangelogEntry } from "./changelog-model";

function TagPill({ tag }: { tag: string }) {
  const shown = /^\[(.*)\]$/.exec(tag)?.[1] ?? tag;
  return <span className="changelog-tag t-micro inline-flex w-fit items-center rounded-full border border-[var(--ql-border-subtle)] px-2 py-0.5 text-[var(--ql-fg-secondary)]">{shown}</span>;
}

function Entry({ entry }: { entry: ChangelogEntry }) {
  const pill = versionPill(entry.version);
  return (
    <article data-testid="changelog-entry" className="flex gap-6 border-t border-[var(--ql-border-subtle)] pt-5">
      <div className="sticky w-[112px] shrink-0 self-start" style={{ top: "var(--changelog-rail-top, 16px)" }}>
        {pill ? <span className="t-label inline-flex rounded-full bg-[var(--ql-surface-brand)] px-2 py-0.5 text-[var(--ql-fg-on-brand)]">{pill}</span> : <span className="t-body-strong">{entry.version}</span>}
        {entry.date && <div className="t-body-sm mt-1 text-[var(--ql-fg-tertiary)]">{formatChangelogDate(entry.date)}</div>}
      </div>
      <div className="flex min-w-0 flex-1 flex-col gap-4">
        {entry.lead && <Markdown>{entry.lead}</Markdown>}
        {sectionBlocks(entry.sections).map((b, i) => (
          <section key={i} className="flex flex-col gap-1.5">
            {b.tag && <TagPill tag={b.tag} />}
            {b.title && <h3 className={b.level === 4 ? "text-[16px] font-semibold" : "text-[18px] font-semibold"}>{b.title}</h3>}
            {b.markdown && <Markdown>{b.markdown}</Markdown>}
          </section>
        ))}
      </div>
    </article>
  );
}

function Preamble({ text }: { text: string }) {
  const legend = findLegend(text);
  if (!legend) return text ? <Markdown>{text}</Markdown> : null;
  return (
    <div className="flex flex-col gap-3">
      {legend.before && <Markdown>{legend.before}</Markdown>}
      <dl className="flex flex-col gap-1.5">
        {legend.rows.map((r) => (
          <div key={r.tag} className="flex items-center">
            <dt className="w-[112px] shrink-0">
              <TagPill tag={r.tag} />
            </dt>
            <dd className="t-body-sm">{r.text}</dd>
          </div>
        ))}
      </dl>
      {legend.after && <Markdown>{legend.after}</Markdown>}
    </div>
  );
}

export function ChangelogView({ markdown }: { markdown?: string }) {
  const [text, setText] = useState<string | null>(markdown ?? null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    if (markdown !== undefined) return;
    let live = true;
    invoke("get_changelog")
      .then((t) => live && setText(String(t ?? "")))
      .catch((error) => {
        console.error("Failed to load changelog:", error);
        if (live) setFailed(true);
      });
    return () => {
      live = false;
    };
  }, [markdown]);
  if (failed) return <EmptyState title="Couldn't load the changelog" description="Check your connection and try again." />;
  if (text === null) return <Loader2 aria-label="Loading changelog" className="mx-auto size-5 animate-spin" />;
  const log = parseChangelog(text);
  if (log.entries.length === 0) return <Markdown>{text}</Markdown>;
  return (
    <div data-testid="changelog" className="flex flex-col gap-6">
      <Preamble text={cleanPreamble(log.preamble)} />
      {log.entries.map((e, i) => (
        <Entry key={`${e.version}-${i}`} entry={e} />
      ))}
    </div>
  );
}
