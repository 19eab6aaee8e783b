// The detail page's "Upload" menu: Quillory, recovering a missing upload,
// and Notion.

import { Check, CloudUpload } from "lucide-react";
import { emit } from "../shell/bridge";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { menuSubtitle } from "./cloud-link";
import type { NotionContent, NotionExport } from "./notion-export";
import { UPLOAD_STARTING, type CloudUpload as Upload } from "./upload-controls";

export function UploadMenu({ up, notion, content, live }: { up: Upload; notion: NotionExport; content: () => NotionContent; live: boolean }) {
  const uploaded = up.link.status === "uploaded";
  const quilloryDisabled = !uploaded && !up.signedOut && (up.starting || up.view.phase !== "idle" || up.busyLink);
  const quillory = () => {
    if (uploaded) void up.openCall();
    else if (up.signedOut) void emit("open-settings-modal", { tab: "account" });
    else void up.upload(false);
  };
  const item = (title: string, subtitle: string | null, done = false) => (
    <span className="flex flex-col">
      <span>{title}</span>
      {subtitle && (
        <span className="t-caption inline-flex items-center gap-1 text-[var(--ql-fg-secondary)]">
          {done && <Check aria-hidden className="size-3" />}
          {subtitle}
        </span>
      )}
    </span>
  );
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild disabled={up.starting}>
        <button type="button" title={up.starting ? UPLOAD_STARTING : undefined} className="t-label inline-flex h-8 items-center gap-1.5 rounded-full border border-[var(--ql-border-subtle)] px-3 hover:bg-[var(--ql-surface-hover)] disabled:opacity-50">
          <CloudUpload aria-hidden className="size-4" /> Upload
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuItem tall disabled={quilloryDisabled} onSelect={quillory}>
          {item("Quillory", menuSubtitle(up.view, !up.signedOut), uploaded)}
        </DropdownMenuItem>
        <DropdownMenuItem disabled={live || up.starting} onSelect={() => up.setRecoverOpen(true)}>
          Recover missing upload…
        </DropdownMenuItem>
        {notion.enabled && (
          <DropdownMenuItem tall disabled={live || notion.pushing} onSelect={() => notion.choose(content())}>
            {item("Notion", notion.pushedUrl !== null ? "Pushed" : "Push notes & summary", notion.pushedUrl !== null)}
          </DropdownMenuItem>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
