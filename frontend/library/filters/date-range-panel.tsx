import { ChevronLeft, ChevronRight } from "lucide-react";
import { useState } from "react";
import { cn } from "../../ui/cn";
import {
  calendarCells,
  compareDays,
  dayOf,
  MONTHS_LONG,
  pickDay,
  quickRange,
  sameDay,
  type DateRange,
  type Day,
} from "./filter-model";

const WEEKDAYS = ["Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"];

export function DateRangePanel({
  value,
  onChange,
  today = dayOf(new Date()),
}: {
  value: DateRange | null;
  onChange(range: DateRange | null): void;
  today?: Day;
}) {
  const initial = value?.start ?? today;
  const [shown, setShown] = useState({ year: initial.year, month: initial.month });
  const [anchor, setAnchor] = useState<Day | null>(null);

  const quick = (range: DateRange | null) => {
    setAnchor(null);
    onChange(range);
  };
  const click = (day: Day) => {
    const picked = pickDay(value, anchor, day);
    setAnchor(picked.anchor);
    onChange(picked.range);
  };
  const moveMonth = (delta: number) => {
    const d = new Date(shown.year, shown.month + delta, 1);
    setShown({ year: d.getFullYear(), month: d.getMonth() });
  };

  return (
    <div className="flex w-[260px] flex-col gap-2 p-2">
      <div className="flex flex-wrap gap-1">
        <button type="button" className="t-label rounded-full px-2 py-0.5 hover:bg-[var(--ql-surface-hover)]" onClick={() => quick(null)}>Clear</button>
        <button type="button" className="t-label rounded-full px-2 py-0.5 hover:bg-[var(--ql-surface-hover)]" onClick={() => quick(quickRange(today, 0))}>Today</button>
        <button type="button" className="t-label rounded-full px-2 py-0.5 hover:bg-[var(--ql-surface-hover)]" onClick={() => quick(quickRange(today, 6))}>Last 7 days</button>
        <button type="button" className="t-label rounded-full px-2 py-0.5 hover:bg-[var(--ql-surface-hover)]" onClick={() => quick(quickRange(today, 29))}>Last 30 days</button>
      </div>
      <div className="flex items-center justify-between">
        <button type="button" aria-label="Previous month" onClick={() => moveMonth(-1)} className="rounded-full p-1 hover:bg-[var(--ql-surface-hover)]">
          <ChevronLeft className="size-3.5" />
        </button>
        <span className="t-body-strong">{`${MONTHS_LONG[shown.month]} ${shown.year}`}</span>
        <button type="button" aria-label="Next month" onClick={() => moveMonth(1)} className="rounded-full p-1 hover:bg-[var(--ql-surface-hover)]">
          <ChevronRight className="size-3.5" />
        </button>
      </div>
      <div role="grid" className="grid grid-cols-7 gap-0.5 text-center">
        {WEEKDAYS.map((w) => (
          <span key={w} className="t-micro text-[var(--ql-fg-tertiary)]">{w}</span>
        ))}
        {calendarCells(shown.year, shown.month).map((day) => {
          const future = compareDays(day, today) > 0;
          const outside = day.month !== shown.month;
          const inRange = value !== null && compareDays(day, value.start) >= 0 && compareDays(day, value.end) <= 0;
          const edge = value !== null && (sameDay(day, value.start) || sameDay(day, value.end));
          return (
            <button
              key={`${day.year}-${day.month}-${day.day}`}
              type="button"
              role="gridcell"
              disabled={future}
              aria-selected={inRange}
              data-day={`${day.year}-${String(day.month + 1).padStart(2, "0")}-${String(day.day).padStart(2, "0")}`}
              onClick={() => click(day)}
              className={cn(
                "t-label h-7 rounded-[6px] disabled:cursor-not-allowed disabled:opacity-30",
                outside && "opacity-50",
                inRange && "bg-[var(--ql-surface-brand-soft)]",
                edge && "bg-[var(--ql-surface-brand)] text-white",
              )}
            >
              {day.day}
            </button>
          );
        })}
      </div>
    </div>
  );
}
