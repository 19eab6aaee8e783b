import { useRef, type KeyboardEvent, type ReactNode } from "react";
import { cn } from "./cn";

/** The value an arrow key moves to, wrapping at both ends. */
export function nextRadioValue<T>(options: readonly T[], current: T, key: string): T | null {
  if (options.length === 0) return null;
  const index = options.indexOf(current);
  if (key === "ArrowRight" || key === "ArrowDown") {
    return options[index < 0 ? 0 : (index + 1) % options.length] ?? null;
  }
  if (key === "ArrowLeft" || key === "ArrowUp") {
    if (index < 0) return options[0] ?? null;
    return options[(index - 1 + options.length) % options.length] ?? null;
  }
  return null;
}

export function RadioDot({ selected }: { selected: boolean }) {
  return (
    <span
      aria-hidden
      className={cn(
        "inline-block size-[18px] shrink-0 rounded-full",
        selected
          ? "border-[5px] border-[var(--ql-surface-brand,#7a3cff)] bg-white"
          : "border border-[var(--ql-border-strong)] group-hover:border-[var(--ql-fg-tertiary)] hover:border-[var(--ql-fg-tertiary)]",
      )}
    />
  );
}

export function selectableCardClass(selected: boolean): string {
  return selected
    ? "shadow-[inset_0_0_0_2px_var(--ql-surface-brand)]"
    : "border border-[var(--ql-border-subtle)] hover:border-[var(--ql-border-strong)]";
}

export interface RadioOption<T extends string> {
  value: T;
  label: ReactNode;
}

/** A keyboard-navigable radio group: only the current option is tabbable. */
export function RadioGroup<const T extends string>({
  options,
  value,
  onChange,
  label,
  className,
}: {
  options: readonly RadioOption<NoInfer<T>>[];
  value: T;
  onChange(value: T): void;
  label?: string;
  className?: string;
}) {
  const refs = useRef(new Map<T, HTMLButtonElement>());
  const values = options.map((o) => o.value);
  const onKeyDown = (event: KeyboardEvent) => {
    const next = nextRadioValue(values, value, event.key);
    if (next === null) return;
    event.preventDefault();
    onChange(next);
    refs.current.get(next)?.focus();
  };
  const tabbable = values.includes(value) ? value : values[0];
  return (
    // The arrow keys move between the radios, which hold the focus (a roving
    // tab stop); the group itself is only a focus target for scripts.
    <div role="radiogroup" aria-label={label} tabIndex={-1} onKeyDown={onKeyDown} className={cn("flex flex-col gap-2", className)}>
      {options.map((option) => (
        <button
          key={option.value}
          ref={(el) => {
            if (el) refs.current.set(option.value, el);
            else refs.current.delete(option.value);
          }}
          type="button"
          role="radio"
          aria-checked={option.value === value}
          tabIndex={option.value === tabbable ? 0 : -1}
          onClick={() => onChange(option.value)}
          className={cn("group flex items-center gap-2 rounded-[12px] p-3 text-left", selectableCardClass(option.value === value))}
        >
          <RadioDot selected={option.value === value} />
          {option.label}
        </button>
      ))}
    </div>
  );
}
