// The pieces every settings tab is built from: a block with its heading, a
// row that carries its setting id (how a jump finds it), a picker, a switch,
// a small pill, the collapse chevron, and a button whose menu opens on hover
// below it, or above it when the space below is too small.

import { Check, ChevronDown, ChevronUp } from "lucide-react";
import { useCallback, useLayoutEffect, useRef, useState, type ComponentPropsWithoutRef, type ReactNode } from "react";
import { readFlag, writeFlag } from "../shell/storage";
import { cn } from "../ui/cn";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { Switch } from "../ui/switch";
import { Tooltip } from "../ui/tooltip";

export function SettingsBlock({ title, text, settingId, children, className }: { title: ReactNode; text?: ReactNode; settingId?: string; children: ReactNode; className?: string }) {
  return (
    <section data-setting-id={settingId} aria-label={typeof title === "string" ? title : undefined} className={cn("flex flex-col gap-3", className)}>
      <div className="flex flex-col gap-0.5">
        <h2 className="t-title-md">{title}</h2>
        {text && <p className="t-body-sm text-[var(--ql-fg-secondary)]">{text}</p>}
      </div>
      <div className="flex flex-col divide-y divide-[var(--ql-border-subtle)] rounded-[var(--ql-radius-lg)] border border-[var(--ql-border-subtle)]">{children}</div>
    </section>
  );
}

export interface SettingRowProps {
  settingId?: string;
  label: ReactNode;
  description?: ReactNode;
  control?: ReactNode;
  /** Dimmed and closed to input (its values stay on screen). */
  dimmed?: boolean;
  children?: ReactNode;
}

export function SettingRow({ settingId, label, description, control, dimmed = false, children }: SettingRowProps) {
  return (
    <div data-setting-id={settingId} aria-disabled={dimmed || undefined} className={cn("flex flex-col gap-2 rounded-[var(--ql-radius-lg)] px-4 py-3", dimmed && "pointer-events-none opacity-50")}>
      <div className="flex items-center justify-between gap-4">
        <div className="flex min-w-0 flex-col gap-0.5">
          <div className="t-body-strong">{label}</div>
          {description && <div className="t-body-sm text-[var(--ql-fg-secondary)]">{description}</div>}
        </div>
        {control && <div className="flex shrink-0 items-center gap-2">{control}</div>}
      </div>
      {children}
    </div>
  );
}

export interface PickerOption<T extends string> {
  value: T;
  label: ReactNode;
  disabled?: boolean;
}

/** A button showing the current choice, with a menu of the choices (the current one ticked). */
export function Picker<T extends string>({
  label,
  shown,
  value,
  options,
  onChoose,
  disabled = false,
  width = 220,
  heading,
  footer,
}: {
  /** The accessible name of the button. */
  label: string;
  /** What the button shows; the chosen option's label when not given. */
  shown?: ReactNode;
  value: T | null;
  options: readonly PickerOption<T>[];
  onChoose(value: T): void;
  disabled?: boolean;
  width?: number;
  heading?: ReactNode;
  footer?: ReactNode;
}) {
  return (
    <DropdownMenu modal={false}>
      <DropdownMenuTrigger
        aria-label={label}
        disabled={disabled}
        style={{ width }}
        className="t-body flex h-8 items-center justify-between gap-2 rounded-[8px] border border-[var(--ql-border-subtle)] px-2.5 text-left hover:bg-[var(--ql-surface-hover)] disabled:opacity-50"
      >
        <span className="min-w-0 flex-1 truncate">{shown ?? options.find((o) => o.value === value)?.label}</span>
        <ChevronDown aria-hidden className="size-3.5 shrink-0 text-[var(--ql-fg-tertiary)]" />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" style={{ minWidth: width }}>
        {heading}
        {options.map((o) => (
          <DropdownMenuItem key={o.value} disabled={o.disabled} aria-checked={o.value === value} role="menuitemradio" onSelect={() => onChoose(o.value)}>
            <span className="min-w-0 flex-1">{o.label}</span>
            {o.value === value && <Check aria-hidden className="size-3.5" />}
          </DropdownMenuItem>
        ))}
        {footer}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

/** A setting that is one switch: the row, labelled, with the switch as its control. */
export function SwitchRow({ settingId, label, description, checked, onChange, disabled, dimmed }: { settingId?: string; label: string; description?: ReactNode; checked: boolean; onChange(next: boolean): void; disabled?: boolean; dimmed?: boolean }) {
  return <SettingRow settingId={settingId} dimmed={dimmed} label={label} description={description} control={<SettingSwitch label={label} checked={checked} disabled={disabled} onChange={onChange} />} />;
}

/**
 * A "true"/"false" preference in local storage, `fallback` when it holds
 * anything else: its value, a setter that stores it, and a re-read for
 * when another piece of code changed the key.
 */
export function useStoredFlag(key: string, fallback: boolean): [value: boolean, set: (next: boolean) => void, reread: () => void] {
  const [value, setValue] = useState(() => readFlag(key, fallback));
  const set = useCallback(
    (next: boolean) => {
      writeFlag(key, next);
      setValue(next);
    },
    [key],
  );
  const reread = useCallback(() => setValue(readFlag(key, fallback)), [key, fallback]);
  return [value, set, reread];
}

export function SettingSwitch({ label, checked, onChange, disabled = false }: { label: string; checked: boolean; onChange(next: boolean): void; disabled?: boolean }) {
  return <Switch aria-label={label} checked={checked} disabled={disabled} onCheckedChange={onChange} />;
}

export function Pill({ children, outlined = false, tone = "neutral" }: { children: ReactNode; outlined?: boolean; tone?: "neutral" | "success" | "warning" | "error" }) {
  const colour = {
    neutral: "text-[var(--ql-fg-secondary)] bg-[var(--ql-surface-hover)] border-transparent",
    success: "text-[var(--ql-status-success)] bg-[var(--ql-status-success-soft)] border-[var(--ql-status-success-border)]",
    warning: "text-[var(--ql-fg-warning)] bg-[var(--ql-status-paused-soft)] border-[var(--ql-status-paused-border)]",
    error: "text-[var(--ql-fg-destructive)] bg-[var(--ql-surface-destructive)] border-transparent",
  }[tone];
  return <span className={cn("t-micro inline-flex items-center rounded-full border px-2 py-0.5", colour, outlined && "bg-transparent")}>{children}</span>;
}

/** The chevron that folds a block's rows away; `what` completes its accessible name. */
export function CollapseToggle({ collapsed, onToggle, what, visible = true }: { collapsed: boolean; onToggle(): void; what: string; visible?: boolean }) {
  return (
    <Tooltip label={collapsed ? "Expand" : "Collapse"}>
      <button
        type="button"
        aria-label={`${collapsed ? "Expand" : "Collapse"} ${what}`}
        aria-expanded={!collapsed}
        onClick={onToggle}
        className={cn("inline-flex size-7 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]", !visible && "opacity-0 focus-visible:opacity-100")}
      >
        {collapsed ? <ChevronDown aria-hidden className="size-4" /> : <ChevronUp aria-hidden className="size-4" />}
      </button>
    </Tooltip>
  );
}

/** Whether a menu of `menuHeight` fits below a button whose bottom is at `buttonBottom`, leaving `margin`. */
export function menuFitsBelow(buttonBottom: number, limitBottom: number, menuHeight: number, margin: number): boolean {
  return limitBottom - buttonBottom >= menuHeight + margin;
}

function scrollingAncestor(el: HTMLElement | null): HTMLElement | null {
  for (let node = el?.parentElement ?? null; node; node = node.parentElement) {
    const style = getComputedStyle(node);
    if (/(auto|scroll)/.test(style.overflowY)) return node;
  }
  return null;
}

/**
 * A button whose menu opens while the pointer rests on it (or on the menu),
 * and on click or Enter for the keyboard. The menu sits below the button, or
 * above it when the space to the bottom of the scrolling area (or window) is
 * less than the menu's height (`assumedHeight` before it has been measured)
 * plus `margin`.
 */
export function HoverMenuButton({
  label,
  disabled = false,
  assumedHeight,
  margin = 12,
  buttonClassName,
  children,
}: {
  label: ReactNode;
  disabled?: boolean;
  assumedHeight: number;
  margin?: number;
  buttonClassName?: string;
  children: (close: () => void) => ReactNode;
}) {
  const [open, setOpen] = useState(false);
  const [above, setAbove] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const measured = useRef<number | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const place = () => {
    const b = button.current;
    if (!b) return;
    const limit = scrollingAncestor(b)?.getBoundingClientRect().bottom ?? window.innerHeight;
    setAbove(!menuFitsBelow(b.getBoundingClientRect().bottom, limit, measured.current ?? assumedHeight, margin));
  };
  useLayoutEffect(() => {
    if (open && menu.current) measured.current = menu.current.offsetHeight || measured.current;
  }, [open]);
  const show = () => {
    if (disabled) return;
    if (closeTimer.current) clearTimeout(closeTimer.current);
    place();
    setOpen(true);
  };
  const hideSoon = () => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(close, 150);
  };
  const close = () => {
    clicked.current = false;
    setOpen(false);
  };
  // The pointer opens the menu on its way to the button, so the click that
  // follows is the user asking for the menu, not to close it: only a click
  // on a menu a click opened closes it.
  const clicked = useRef(false);
  const onClick = () => {
    if (open && clicked.current) return close();
    clicked.current = true;
    show();
  };

  return (
    <div className="relative" onPointerEnter={show} onPointerLeave={hideSoon}>
      <button
        ref={button}
        type="button"
        disabled={disabled}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={onClick}
        onKeyDown={(e) => e.key === "Escape" && open && (e.stopPropagation(), close())}
        className={cn("t-body-strong rounded-full bg-[var(--ql-surface-brand)] px-4 py-1.5 text-[var(--ql-fg-on-brand)] disabled:opacity-50", buttonClassName)}
      >
        {label}
      </button>
      {open && (
        <div
          ref={menu}
          role="menu"
          className={cn("absolute right-0 z-40 flex w-64 flex-col rounded-[10px] bg-[var(--ql-surface-menu)] p-1 shadow-[var(--ql-shadow-float)]", above ? "bottom-full mb-1" : "top-full mt-1")}
        >
          {children(close)}
        </div>
      )}
    </div>
  );
}

export function MenuButtonItem({ onClick, children }: { onClick(): void; children: ReactNode }) {
  return (
    <button type="button" role="menuitem" onClick={onClick} className="t-body flex h-8 items-center gap-2 rounded-[6px] px-2 text-left hover:bg-[var(--ql-surface-hover)]">
      {children}
    </button>
  );
}

export function Notice({ tone = "info", title, children }: { tone?: "info" | "warning" | "error" | "success"; title?: ReactNode; children?: ReactNode }) {
  const colour = {
    info: "border-[var(--ql-status-info-border)] bg-[var(--ql-status-info-soft)]",
    warning: "border-[var(--ql-status-paused-border)] bg-[var(--ql-status-paused-soft)]",
    error: "border-[var(--ql-fg-destructive)] bg-[var(--ql-surface-destructive)]",
    success: "border-[var(--ql-status-success-border)] bg-[var(--ql-status-success-soft)]",
  }[tone];
  return (
    <div role={tone === "error" || tone === "warning" ? "alert" : "note"} className={cn("t-body-sm flex flex-col gap-1 rounded-[var(--ql-radius-md)] border px-3 py-2 text-[var(--ql-fg-body)]", colour)}>
      {title && <div className="t-body-strong">{title}</div>}
      {children}
    </div>
  );
}

export function SecondaryButton({ children, className, ...props }: ComponentPropsWithoutRef<"button">) {
  return (
    <button type="button" className={cn("t-label inline-flex h-8 items-center gap-1.5 rounded-full border border-[var(--ql-border-subtle)] px-3 hover:bg-[var(--ql-surface-hover)] disabled:opacity-50", className)} {...props}>
      {children}
    </button>
  );
}
