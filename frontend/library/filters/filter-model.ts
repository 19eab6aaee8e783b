// The shared filter rules of the dashboard's lists.

export type FilterCondition = "is" | "is not";

/** A filter without a value lets every row pass; otherwise its test decides. */
export function passesFilter(hasValue: boolean, condition: FilterCondition, test: () => boolean): boolean {
  if (!hasValue) return true;
  return condition === "is" ? test() : !test();
}

/** A local calendar day. */
export interface Day {
  year: number;
  month: number; // 0-11
  day: number;
}

export interface DateRange {
  start: Day;
  end: Day;
}

export function dayOf(date: Date): Day {
  return { year: date.getFullYear(), month: date.getMonth(), day: date.getDate() };
}

export function dayStart(d: Day): Date {
  return new Date(d.year, d.month, d.day, 0, 0, 0, 0);
}

export function dayEnd(d: Day): Date {
  return new Date(d.year, d.month, d.day, 23, 59, 59, 999);
}

export function compareDays(a: Day, b: Day): number {
  return dayStart(a).getTime() - dayStart(b).getTime();
}

export function sameDay(a: Day, b: Day): boolean {
  return compareDays(a, b) === 0;
}

export function addDays(d: Day, n: number): Day {
  return dayOf(new Date(d.year, d.month, d.day + n));
}

/** A row's time matches when it lies within the range's whole days. */
export function inDateRange(time: Date, range: DateRange): boolean {
  const t = time.getTime();
  return t >= dayStart(range.start).getTime() && t <= dayEnd(range.end).getTime();
}

const MONTHS_SHORT = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
export const MONTHS_LONG = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

/** "MMM d, yyyy", for example "Mar 4, 2026". */
export function formatChipDay(d: Day): string {
  return `${MONTHS_SHORT[d.month]} ${d.day}, ${d.year}`;
}

export function dateChipValue(range: DateRange): string {
  const start = formatChipDay(range.start);
  return sameDay(range.start, range.end) ? start : `${start} - ${formatChipDay(range.end)}`;
}

/** Value text of a list chip: the first two values, and the count of the rest. */
export function listChipValue(values: readonly string[]): { text: string; more: number } {
  return { text: values.slice(0, 2).join(", "), more: Math.max(0, values.length - 2) };
}

export interface TypeOption {
  key: string;
  menuLabel: string;
  chipLabel: string;
}

export const LOCAL_RECORDING_TYPES: readonly TypeOption[] = [
  { key: "meeting", menuLabel: "Call recordings", chipLabel: "Recordings" },
  { key: "screen", menuLabel: "Screen recordings", chipLabel: "Screen recordings" },
  { key: "snippet", menuLabel: "Snippets", chipLabel: "Snippets" },
];

/** The type chip: "All" (no value) when every type is chosen. */
export function typeChip(types: readonly TypeOption[], chosen: ReadonlySet<string>): { name: string; value: string | null; hasValue: boolean } {
  const all = types.every((t) => chosen.has(t.key));
  if (all) return { name: "All", value: null, hasValue: false };
  const labels = types.filter((t) => chosen.has(t.key)).map((t) => t.chipLabel);
  return { name: labels.length === 1 ? "Type" : "Types", value: labels.join(", "), hasValue: true };
}

/** "Select all": every type, or none when every type is already chosen. */
export function selectAllTypes(types: readonly TypeOption[], chosen: ReadonlySet<string>): Set<string> {
  const all = types.every((t) => chosen.has(t.key));
  return all ? new Set() : new Set(types.map((t) => t.key));
}

export function toggleValue(chosen: ReadonlySet<string>, value: string): Set<string> {
  const next = new Set(chosen);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return next;
}

/** Values chosen when a panel opened first (in their order), then the rest. */
export function panelOrder(values: readonly string[], chosenAtOpen: readonly string[]): string[] {
  const chosen = chosenAtOpen.filter((v) => values.includes(v));
  return [...chosen, ...values.filter((v) => !chosen.includes(v))];
}

export function matchesSearch(value: string, query: string): boolean {
  return value.toLowerCase().includes(query.trim().toLowerCase());
}

/** The 42 days shown for a month: six weeks from the Sunday on or before the 1st. */
export function calendarCells(year: number, month: number): Day[] {
  const first = new Date(year, month, 1);
  const start = addDays(dayOf(first), -first.getDay());
  return Array.from({ length: 42 }, (_, i) => addDays(start, i));
}

/** Range picking: first click remembers, the second spans the two. */
export function pickDay(range: DateRange | null, anchor: Day | null, clicked: Day): { range: DateRange; anchor: Day | null } {
  if (!anchor) return { range: { start: clicked, end: clicked }, anchor: clicked };
  const [start, end] = compareDays(anchor, clicked) <= 0 ? [anchor, clicked] : [clicked, anchor];
  void range;
  return { range: { start, end }, anchor: null };
}

export function quickRange(today: Day, daysBack: 0 | 6 | 29): DateRange {
  return { start: addDays(today, -daysBack), end: today };
}
