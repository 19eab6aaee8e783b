import { Search, X } from "lucide-react";
import type { InputHTMLAttributes } from "react";
import { cn } from "./cn";

export function SearchField({
  value,
  onValueChange,
  onClear,
  className,
  ...rest
}: Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> & {
  value: string;
  onValueChange(value: string): void;
  onClear?(): void;
}) {
  return (
    <div
      className={cn(
        "flex h-[30px] items-center gap-1.5 rounded-[10px] border border-[var(--ql-border-subtle)] px-2 focus-within:border-[var(--input-focus-stroke)] focus-within:shadow-[0_0_0_3px_var(--input-focus-ring)]",
        className,
      )}
    >
      <Search aria-hidden className="size-3.5 text-[var(--ql-fg-tertiary)]" strokeWidth={1.5} />
      <input
        type="text"
        value={value}
        onChange={(e) => onValueChange(e.target.value)}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        className="t-body-sm min-w-0 flex-1 bg-transparent outline-none"
        {...rest}
      />
      {value.length > 0 && onClear && (
        <button type="button" aria-label="Clear search" onClick={onClear} className="rounded-full p-0.5 hover:bg-[var(--ql-surface-hover)]">
          <X className="size-3" strokeWidth={1.5} />
        </button>
      )}
    </div>
  );
}
