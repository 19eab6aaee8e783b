// The pieces the first-run setup's steps and its frame share: the window
// dragged by its empty parts, the main button, a step's title and a goal's
// card.

import { Check, Loader2 } from "lucide-react";
import type { ReactNode } from "react";
import { startWindowDrag } from "../../shell/window-shell";
import { cn } from "../../ui/cn";

export function dragFrom(event: React.PointerEvent): void {
  if (event.button !== 0) return;
  if ((event.target as HTMLElement).closest("button, a, input, select, [role=button]")) return;
  startWindowDrag().catch(() => {});
}

export function PrimaryButton({ children, busy = false, disabled = false, onClick }: { children: ReactNode; busy?: boolean; disabled?: boolean; onClick(): void }) {
  return (
    <button
      type="button"
      disabled={disabled || busy}
      onClick={onClick}
      className="t-body-strong inline-flex h-10 w-full items-center justify-center rounded-full bg-[var(--ql-surface-brand)] text-[var(--ql-fg-on-brand)] disabled:opacity-50"
    >
      {busy ? <Loader2 aria-label="Working" className="size-4 animate-spin" /> : children}
    </button>
  );
}

export function GoalCard({ title, text, on, onToggle }: { title: string; text: string; on: boolean; onToggle(): void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      onClick={onToggle}
      className={cn("flex w-full items-start gap-3 rounded-[var(--ql-radius-lg)] border px-4 py-3 text-left", on ? "border-[var(--ql-surface-brand)] bg-[var(--ql-surface-hover)]" : "border-[var(--ql-border-subtle)]")}
    >
      <span className={cn("mt-0.5 inline-flex size-5 shrink-0 items-center justify-center rounded-full border", on && "border-transparent bg-[var(--ql-surface-brand)] text-[var(--ql-fg-on-brand)]")}>
        {on && <Check aria-hidden className="size-3.5" />}
      </span>
      <span className="flex flex-col gap-0.5">
        <span className="t-body-strong">{title}</span>
        <span className="t-body-sm text-[var(--ql-fg-secondary)]">{text}</span>
      </span>
    </button>
  );
}

export function StepTitle({ title, lines }: { title: string; lines: string[] }) {
  return (
    <div className="flex flex-col gap-1">
      <h1 className="t-title-page">{title}</h1>
      {lines.map((l) => (
        <p key={l} className="t-body text-[var(--ql-fg-secondary)]">
          {l}
        </p>
      ))}
    </div>
  );
}
