import { Check, Minus } from "lucide-react";
import { cn } from "./cn";

export function Checkbox({
  checked,
  indeterminate = false,
  onCheckedChange,
  circular = false,
  disabled = false,
  label,
}: {
  checked: boolean;
  indeterminate?: boolean;
  onCheckedChange?(checked: boolean): void;
  circular?: boolean;
  disabled?: boolean;
  label?: string;
}) {
  const on = checked || indeterminate;
  return (
    <button
      type="button"
      role="checkbox"
      aria-label={label}
      aria-checked={indeterminate ? "mixed" : checked}
      disabled={disabled}
      onClick={() => onCheckedChange?.(!checked)}
      className={cn(
        "inline-flex size-4 shrink-0 items-center justify-center disabled:opacity-40",
        circular ? "rounded-full" : "rounded-[4px]",
        on ? "bg-[var(--ql-surface-brand)] text-white" : "border border-[var(--ql-border-strong)]",
      )}
    >
      {indeterminate ? <Minus className="size-3" strokeWidth={2} /> : checked ? <Check className="size-3" strokeWidth={2} /> : null}
    </button>
  );
}
