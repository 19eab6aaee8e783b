import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import * as Popover from "@radix-ui/react-popover";
import { Check, X } from "lucide-react";
import type { ReactNode } from "react";
import type { FilterCondition } from "./filter-model";

export function conditionWord(condition: FilterCondition, plural: boolean): string {
  if (plural) return condition === "is" ? "are" : "are not";
  return condition;
}

export function FilterChip({
  icon,
  name,
  value,
  more = 0,
  plural = false,
  condition,
  onConditionChange,
  hasValue,
  onClear,
  panel,
}: {
  icon?: ReactNode;
  name: string;
  value?: string | null;
  more?: number;
  plural?: boolean;
  condition: FilterCondition;
  onConditionChange(condition: FilterCondition): void;
  hasValue: boolean;
  onClear(): void;
  panel: ReactNode;
}) {
  return (
    <Popover.Root>
      <div className="t-label inline-flex h-7 items-center gap-1 rounded-full border border-[var(--ql-border-subtle)] px-2">
        {icon}
        <Popover.Trigger className="font-medium">{name}</Popover.Trigger>
        {value && (
          <>
            <DropdownMenu.Root>
              <DropdownMenu.Trigger className="text-[var(--ql-fg-secondary)]">{conditionWord(condition, plural)}</DropdownMenu.Trigger>
              <DropdownMenu.Portal>
                <DropdownMenu.Content className="z-50 rounded-[10px] bg-[var(--ql-surface-menu)] p-1">
                  {(["is", "is not"] as const).map((c) => (
                    <DropdownMenu.Item key={c} onSelect={() => onConditionChange(c)} className="t-label flex items-center gap-2 rounded-[6px] px-2 py-1">
                      {conditionWord(c, plural)}
                      {c === condition && <Check aria-hidden className="size-3" />}
                    </DropdownMenu.Item>
                  ))}
                </DropdownMenu.Content>
              </DropdownMenu.Portal>
            </DropdownMenu.Root>
            <Popover.Trigger>{more > 0 ? `${value}, +${more}` : value}</Popover.Trigger>
          </>
        )}
        {hasValue && (
          <>
            <span aria-hidden className="mx-0.5 h-3 w-px bg-[var(--ql-border-strong)]" />
            <button type="button" aria-label="Clear filter" onClick={onClear} className="rounded-full p-0.5 hover:bg-[var(--ql-surface-hover)]">
              <X className="size-3" />
            </button>
          </>
        )}
      </div>
      <Popover.Portal>
        <Popover.Content sideOffset={4} className="z-50 rounded-[12px] bg-[var(--ql-surface-menu)] shadow-[var(--ql-shadow-float)]">
          {panel}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
