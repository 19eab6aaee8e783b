// The chips of the filters in use and the "Filter" menu that adds one, over
// a list's `ListFilters`. Which value filters a list offers is its own
// choice (a list of cloud recordings has only the date).

import { Calendar, Tag, Users, Video } from "lucide-react";
import type { ReactNode } from "react";
import { FilterChip } from "./filter-chip";
import { dateChipValue, listChipValue, type DateRange, type FilterCondition } from "./filter-model";
import { AddFilterMenu, ValuePanel } from "./filter-panels";
import type { ListFilters } from "../recordings/recording-model";

export interface FilterValues {
  meetings: string[];
  speakers: string[];
  tags: string[];
}

export function FilterChips({ filters, onChange, values }: { filters: ListFilters; onChange(update: (f: ListFilters) => ListFilters): void; values: FilterValues | null }) {
  const panel = (kind: "meetings" | "speakers" | "tags", list: string[]) => <ValuePanel kind={kind} values={list} chosen={filters[kind]} onChange={(chosen) => onChange((f) => ({ ...f, [kind]: chosen }))} />;
  const chips: ReactNode[] = [];
  const chip = (key: "meetings" | "speakers" | "tags", name: string, icon: ReactNode, cond: "meetingCondition" | "speakerCondition" | "tagCondition") => {
    const chosen = [...filters[key]];
    if (!values || chosen.length === 0) return;
    const v = listChipValue(chosen);
    chips.push(
      <FilterChip key={key} icon={icon} name={name} value={v.text} more={v.more} plural={chosen.length > 1} condition={filters[cond]} onConditionChange={(c: FilterCondition) => onChange((f) => ({ ...f, [cond]: c }))} hasValue onClear={() => onChange((f) => ({ ...f, [key]: new Set() }))} panel={panel(key, values[key])} />,
    );
  };
  chip("meetings", filters.meetings.size > 1 ? "Meetings" : "Meeting", <Video aria-hidden className="size-3.5" />, "meetingCondition");
  chip("speakers", "Speakers", <Users aria-hidden className="size-3.5" />, "speakerCondition");
  chip("tags", filters.tags.size > 1 ? "Tags" : "Tag", <Tag aria-hidden className="size-3.5" />, "tagCondition");
  if (filters.date)
    chips.push(<FilterChip key="date" icon={<Calendar aria-hidden className="size-3.5" />} name="Date" value={dateChipValue(filters.date)} condition={filters.dateCondition} onConditionChange={(c) => onChange((f) => ({ ...f, dateCondition: c }))} hasValue onClear={() => onChange((f) => ({ ...f, date: null }))} panel={null} />);
  return (
    <div className="flex flex-wrap items-center gap-2">
      {chips}
      <AddFilterMenu
        compact={chips.length > 0}
        entries={{
          date: { value: filters.date, onChange: (date: DateRange | null) => onChange((f) => ({ ...f, date })) },
          ...(values ? { meetings: panel("meetings", values.meetings), speakers: panel("speakers", values.speakers), tags: panel("tags", values.tags) } : {}),
        }}
      />
    </div>
  );
}
