import { describe, expect, it } from "vitest";
import { asCloudRecordings } from "./workspace-model";
import { applyCountReply, companyItems, countText, countTooltip, emptyCounts, idsToCount, personItems, seriesItems } from "./directory-model";

const grace = { id: "503", firstName: "Grace", lastName: "Hopper", email: "grace@navy.example", company: { id: "61", name: "Navy Labs", domain: "navy.example" } };
const recordings = asCloudRecordings([
  { id: "301", title: "a", attendees: [{ id: "1", person: { id: "503", firstName: "Grace", lastName: "Hopper" } }] },
  { id: "302", title: "b", attendees: [{ id: "2", person: grace }, { id: "3", person: { id: "501", firstName: "Ada" } }] },
]);

describe("the people directory's counts", () => {
  it("counts an attendee of two loaded recordings as 2 while counting, then '2+' when the count reply leaves them out", () => {
    let counts = emptyCounts();
    const before = personItems([], recordings, counts).find((i) => i.id === "503")!;
    expect([before.count, before.countStatus, countText(before)]).toEqual([2, "loading", "Counting recordings…"]);
    // Contact fields and the company are filled from the later sighting.
    expect([before.subtitle, before.companyId, before.email]).toEqual(["Navy Labs", "61", "grace@navy.example"]);

    const asked = idsToCount(personItems([], recordings, counts), counts);
    expect(asked.sort()).toEqual(["501", "503"]);
    counts = applyCountReply(counts, asked, { authenticated: true, counts: [{ personId: "501", recordingCount: 12 }] });
    const [ada, g] = ["501", "503"].map((id) => personItems([], recordings, counts).find((i) => i.id === id)!);
    expect([countText(ada!), countTooltip(ada!)]).toEqual(["12 recordings", "12 recordings"]);
    expect([countText(g!), countTooltip(g!), countText(g!, true)]).toEqual(["2+", "At least 2 recordings", "2+"]);
    // Neither is asked about again.
    expect(idsToCount(personItems([], recordings, counts), counts)).toEqual([]);
  });

  it.each<[string, Parameters<typeof applyCountReply>[2]]>([
    ["a signed-out reply", { authenticated: false, counts: [{ personId: "9", recordingCount: 3 }] }],
    ["a failure", null],
  ])("marks every asked person unavailable on %s", (_name, reply) => {
    const counts = applyCountReply(emptyCounts(), ["9"], reply);
    const item = personItems([{ id: "9", name: "Nine" }], [], counts)[0]!;
    expect([item.countStatus, countText(item), countTooltip(item)]).toEqual(["unavailable", "Recording count unavailable", "Recording count unavailable"]);
  });

  it("lists a person with no company as 'No company' and orders by count, then name", () => {
    const counts = applyCountReply(emptyCounts(), ["1", "2", "3"], { authenticated: true, counts: [{ personId: "1", recordingCount: 1 }, { personId: "2", recordingCount: 4 }, { personId: "3", recordingCount: 1 }] });
    const items = personItems([{ id: "1", name: "Zed" }, { id: "2", name: "Mia" }, { id: "3", name: "Abe" }], [], counts);
    expect(items.map((i) => [i.name, i.subtitle])).toEqual([["Mia", "No company"], ["Abe", "No company"], ["Zed", "No company"]]);
  });
});

describe("companies and series", () => {
  it("counts a company's recordings from the attendees' companies, shows 'Company' without a domain, and takes a refreshed count", () => {
    const items = companyItems([{ id: "7", name: "X", company: { id: "70", name: "No Domain Co" } }], recordings, new Map());
    expect(items.map((i) => [i.name, i.subtitle, i.count])).toEqual([["Navy Labs", "navy.example", 1], ["No Domain Co", "Company", 0]]);
    expect(companyItems([], recordings, new Map([["61", 9]]))[0]!.count).toBe(9);
  });

  it("names a series 'Recurring meeting' and counts it from the service", () => {
    expect(seriesItems([{ id: "weekly@x", name: "Weekly sync", recordingCount: 2 }, { id: "", name: "dropped" }], new Map()).map((i) => [i.name, i.subtitle, countText(i)])).toEqual([["Weekly sync", "Recurring meeting", "2 recordings"]]);
  });
});
