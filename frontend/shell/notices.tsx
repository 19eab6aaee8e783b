import { AlertTriangle } from "lucide-react";
import type { ReactNode } from "react";

/** A centred full-window notice with a warning icon. */
export function WindowNotice({ title, text, children }: { title: string; text: string; children?: ReactNode }) {
  return (
    <div
      role="alert"
      className="flex h-screen w-screen flex-col items-center justify-center gap-3 bg-[var(--background)] p-8 text-center text-[var(--foreground)]"
    >
      <AlertTriangle aria-hidden className="size-8 text-[var(--ql-status-paused)]" strokeWidth={1.5} />
      <h1 className="t-title-lg">{title}</h1>
      <p className="t-body max-w-md text-[var(--ql-fg-secondary-strong)]">{text}</p>
      {children}
    </div>
  );
}

export function ReloadButton() {
  return (
    <button
      type="button"
      className="t-body-strong mt-2 rounded-[var(--ql-radius-pill)] bg-[var(--ql-surface-brand)] px-4 py-2 text-[var(--ql-fg-on-brand)] hover:bg-[var(--ql-surface-brand-hover)]"
      onClick={() => window.location.reload()}
    >
      Reload window
    </button>
  );
}

export function RecoveryNotice() {
  return (
    <WindowNotice
      title="Quillory is in recovery mode"
      text="The app closed unexpectedly while starting up, so it's running with most features turned off while it updates. Use the main Quillory window to install an update or continue."
    />
  );
}

/** A see-through empty area (transparent windows, and while start-up is read). */
export function TransparentArea() {
  return <div data-testid="transparent-area" className="h-screen w-screen bg-transparent" />;
}

export function BlankPage() {
  return <div data-testid="blank-page" className="h-screen w-screen bg-[var(--background)]" />;
}
