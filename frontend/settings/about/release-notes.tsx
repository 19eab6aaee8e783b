// The release notes of one version and the dialog that shows them: when an
// update is found ("Update available", with "Update Now") and after one was
// installed ("Updated"). Notes come from the local changelog, else from the
// network.

import * as Dialog from "@radix-ui/react-dialog";
import { CheckCircle2, Loader2, Sparkles, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Markdown } from "../../recording/markdown";
import { invoke } from "../../shell/bridge";
import { cn } from "../../ui/cn";

/** The notes of `version`, or null when neither source has them. */
export async function fetchReleaseNotes(version: string): Promise<string | null> {
  try {
    const local = await invoke("get_version_notes", { version });
    if (local) return local;
    console.info(`Version ${version} not in local changelog, trying network...`);
    const remote = await invoke("fetch_release_notes", { version });
    return remote || null;
  } catch (error) {
    console.error("Failed to fetch release notes:", error);
    return null;
  }
}

export type UpdateDialogMode = "update-available" | "post-update";

export interface UpdateDialogProps {
  open: boolean;
  onClose(): void;
  version: string;
  currentVersion: string;
  mode: UpdateDialogMode;
  onInstall?(): void;
  installing?: boolean;
  notes?: string | null;
}

function VersionPill({ version, large = false }: { version: string; large?: boolean }) {
  return (
    <span className={cn("inline-flex items-center rounded-full bg-[var(--ql-surface-brand)] font-semibold text-[var(--ql-fg-on-brand)]", large ? "t-title-md px-3 py-1" : "t-micro px-2 py-0.5")}>
      v{version}
    </span>
  );
}

export function UpdateDialog({ open, onClose, version, currentVersion, mode, onInstall, installing = false, notes }: UpdateDialogProps) {
  const [loaded, setLoaded] = useState<string | null>(notes ?? null);
  const [loading, setLoading] = useState(false);
  const [compact, setCompact] = useState(false);
  const [atEnd, setAtEnd] = useState(false);
  const header = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    if (notes) {
      setLoaded(notes);
      return;
    }
    if (!version) return;
    let live = true;
    setLoading(true);
    void fetchReleaseNotes(version).then((text) => {
      if (!live) return;
      setLoaded(text);
      setLoading(false);
    });
    return () => {
      live = false;
    };
  }, [open, version, notes]);

  const onScroll = () => {
    const s = scroller.current;
    const h = header.current;
    if (!s || !h) return;
    // The compact header shows once the big one is scrolled past and hides
    // only 12 px back, so it does not flicker at the edge.
    const gap = h.offsetTop + h.offsetHeight - s.scrollTop;
    setCompact((was) => (was ? gap <= 12 : gap < 0));
    setAtEnd(s.scrollTop + s.clientHeight >= s.scrollHeight - 1);
  };
  useEffect(onScroll, [loaded, loading]);

  const updated = mode === "post-update";
  return (
    <Dialog.Root open={open} onOpenChange={(o) => !o && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-[var(--ql-surface-scrim)]" />
        <Dialog.Content
          data-testid="update-dialog"
          className="fixed top-1/2 left-1/2 z-50 flex w-[calc(100%-2rem)] max-w-[520px] -translate-x-1/2 -translate-y-1/2 flex-col overflow-hidden rounded-[var(--ql-radius-xl)] bg-[var(--ql-surface-menu)] text-[var(--ql-fg-primary)] shadow-[var(--ql-shadow-float)]"
        >
          <div
            aria-hidden={!compact}
            className={cn("absolute inset-x-0 top-0 z-10 flex h-12 items-center gap-2 border-b border-[var(--ql-border-subtle)] bg-[var(--ql-surface-menu)] px-4 transition-opacity", compact ? "opacity-100" : "pointer-events-none opacity-0")}
          >
            {updated ? <CheckCircle2 aria-hidden className="size-4 text-[var(--ql-status-success)]" /> : <Sparkles aria-hidden className="size-4 text-[var(--ql-fg-brand,var(--ql-surface-brand))]" />}
            <span className="t-body-strong">{updated ? "Updated" : "Update available"}</span>
            <VersionPill version={version} />
          </div>
          <div ref={scroller} onScroll={onScroll} className="max-h-[484px] overflow-y-auto px-6 pt-6 pb-4">
            <div ref={header} className="flex flex-col items-start gap-2">
              <VersionPill version={version} large />
              <Dialog.Title className="t-title-lg flex items-center gap-1.5">
                {updated && <CheckCircle2 aria-hidden className="size-5 text-[var(--ql-status-success)]" />}
                {updated ? "Updated" : "Update available"}
              </Dialog.Title>
              <Dialog.Description className="t-body text-[var(--ql-fg-secondary)]">
                {updated ? "Here's what's new in this version" : `You're currently on v${currentVersion}`}
              </Dialog.Description>
            </div>
            <div className="mt-5">
              {!loading && !loaded ? (
                <div className="rounded-[var(--ql-radius-lg)] border border-[var(--ql-border-subtle)] px-4 py-3">
                  <div className="t-body-strong">Release notes not available</div>
                  <div className="t-body-sm text-[var(--ql-fg-secondary)]">Check the changelog for details about this version.</div>
                </div>
              ) : (
                <>
                  <div className="t-micro tracking-wide text-[var(--ql-fg-tertiary)] uppercase">What's new</div>
                  {loading ? <Loader2 aria-label="Loading release notes" className="mt-3 size-5 animate-spin" /> : <Markdown>{loaded ?? ""}</Markdown>}
                </>
              )}
            </div>
          </div>
          <div className={cn("flex justify-end gap-2 px-6 py-4", !atEnd && "shadow-[0_-8px_16px_-8px_rgba(0,0,0,0.35)]")}>
            {updated ? (
              <button type="button" onClick={onClose} className="t-body-strong rounded-full bg-[var(--ql-surface-brand)] px-4 py-1.5 text-[var(--ql-fg-on-brand)]">
                Got it
              </button>
            ) : (
              <>
                <button type="button" onClick={onClose} className="t-body-strong rounded-full px-4 py-1.5 hover:bg-[var(--ql-surface-hover)]">
                  Remind me tomorrow
                </button>
                <button type="button" disabled={installing} onClick={onInstall} className="t-body-strong rounded-full bg-[var(--ql-surface-brand)] px-4 py-1.5 text-[var(--ql-fg-on-brand)] disabled:opacity-60">
                  {installing ? "Installing..." : "Update Now"}
                </button>
              </>
            )}
          </div>
          <Dialog.Close aria-label="Close" className="absolute top-3 right-3 z-20 rounded-full p-1 opacity-70 hover:opacity-100">
            <X aria-hidden className="size-4" />
          </Dialog.Close>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
