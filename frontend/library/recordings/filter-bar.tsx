// The list's filters as chips (each with its condition and its panel) and
// the menu that adds one: type, date, Collection, meetings, speakers, tags.

import { Calendar, Tag, Users, Video } from "lucide-react";
import type { Dispatch, ReactNode, SetStateAction } from "react";
import { FilterChip } from "../filters/filter-chip";
import { dateChipValue, listChipValue, LOCAL_RECORDING_TYPES, typeChip, type DateRange, type FilterCondition } from "../filters/filter-model";
import { AddFilterMenu, CollectionPanel, TypePanel, ValuePanel, type CollectionOption } from "../filters/filter-panels";
import { emptyFilters, type ListFilters, type RecordingType } from "./recording-model";

function chosenName(chosen: ReadonlySet<string>, one: string, many: string): string {
  return chosen.size > 1 ? many : one;
}

export function FilterBar({
  filters,
  setFilters,
  show,
  folderOptions,
  meetings,
  speakers,
  tags,
}: {
  filters: ListFilters;
  setFilters: Dispatch<SetStateAction<ListFilters>>;
  /** Which filters the list offers. */
  show: { type: boolean; people: boolean; collection: boolean };
  folderOptions: readonly CollectionOption[];
  meetings: string[];
  speakers: string[];
  tags: string[];
}) {
  const type = typeChip(LOCAL_RECORDING_TYPES, filters.types);
  const setCondition = (key: "typeCondition" | "meetingCondition" | "speakerCondition" | "tagCondition" | "dateCondition") => (c: FilterCondition) => setFilters((f) => ({ ...f, [key]: c }));
  const valuePanel = (kind: "meetings" | "speakers" | "tags", values: string[]) => (
    <ValuePanel kind={kind} values={values} chosen={filters[kind]} onChange={(chosen: Set<string>) => setFilters((f) => ({ ...f, [kind]: chosen }))} />
  );
  const chips: ReactNode[] = [];
  if (show.type && type.hasValue)
    chips.push(<FilterChip key="type" name={type.name} value={type.value} condition={filters.typeCondition} onConditionChange={setCondition("typeCondition")} hasValue onClear={() => setFilters((f) => ({ ...f, types: new Set(emptyFilters().types) }))} panel={<TypePanel types={LOCAL_RECORDING_TYPES} chosen={filters.types} onChange={(types) => setFilters((f) => ({ ...f, types: types as Set<RecordingType> }))} />} />);
  const listChip = (key: "meetings" | "speakers" | "tags", name: string, icon: ReactNode, cond: "meetingCondition" | "speakerCondition" | "tagCondition", values: string[]) => {
    const chosen = [...filters[key]];
    if (chosen.length === 0) return;
    const v = listChipValue(chosen);
    chips.push(<FilterChip key={key} icon={icon} name={name} value={v.text} more={v.more} plural={chosen.length > 1} condition={filters[cond]} onConditionChange={setCondition(cond)} hasValue onClear={() => setFilters((f) => ({ ...f, [key]: new Set() }))} panel={valuePanel(key, values)} />);
  };
  if (show.collection && filters.folderId !== null)
    chips.push(
      <FilterChip
        key="collection"
        name="Collection"
        value={folderOptions.find((f) => f.id === filters.folderId)?.name ?? null}
        condition={filters.folderCondition}
        onConditionChange={(c) => setFilters((f) => ({ ...f, folderCondition: c }))}
        hasValue
        onClear={() => setFilters((f) => ({ ...f, folderId: null }))}
        panel={<CollectionPanel collections={folderOptions} chosen={filters.folderId} onChange={(id) => setFilters((f) => ({ ...f, folderId: id }))} />}
      />,
    );
  if (show.people) listChip("meetings", chosenName(filters.meetings, "Meeting", "Meetings"), <Video aria-hidden className="size-3.5" />, "meetingCondition", meetings);
  if (show.people) listChip("speakers", "Speakers", <Users aria-hidden className="size-3.5" />, "speakerCondition", speakers);
  listChip("tags", chosenName(filters.tags, "Tag", "Tags"), <Tag aria-hidden className="size-3.5" />, "tagCondition", tags);
  if (filters.date)
    chips.push(<FilterChip key="date" icon={<Calendar aria-hidden className="size-3.5" />} name="Date" value={dateChipValue(filters.date)} condition={filters.dateCondition} onConditionChange={setCondition("dateCondition")} hasValue onClear={() => setFilters((f) => ({ ...f, date: null }))} panel={null} />);

  return (
    <>
      {chips}
      <AddFilterMenu
        compact={chips.length > 0}
        entries={{
          type: show.type ? <TypePanel types={LOCAL_RECORDING_TYPES} chosen={filters.types} onChange={(types) => setFilters((f) => ({ ...f, types: types as Set<RecordingType> }))} /> : undefined,
          date: { value: filters.date, onChange: (date: DateRange | null) => setFilters((f) => ({ ...f, date })) },
          collection: show.collection ? <CollectionPanel collections={folderOptions} chosen={filters.folderId} onChange={(id) => setFilters((f) => ({ ...f, folderId: id }))} /> : undefined,
          meetings: show.people ? valuePanel("meetings", meetings) : undefined,
          speakers: show.people ? valuePanel("speakers", speakers) : undefined,
          tags: valuePanel("tags", tags),
        }}
      />
    </>
  );
}
