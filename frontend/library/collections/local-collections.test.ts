import { describe, expect, it } from "vitest";
import { checkCollection, collectionPath, collectionSlug, defaultCollectionOf, MAIN_RECORDINGS, mainRecordingsOf, RESERVED_LOCATION_ERROR, slugPath, storageRootOf, type LocalCollection } from "./local-collections";

const team: LocalCollection = { id: "team", name: "Team", description: "", folderName: "team", isDefault: false };

describe("collection_slug", () => {
  it.each([
    ["Sales Calls!! 2026", "sales-calls-2026"],
    ["  Customer   interviews  ", "customer-interviews"],
    ["--Q3 / Q4--", "q3-q4"],
    ["snake_case_Name", "snake_case_name"],
    ["Café Müller", "caf-m-ller"],
    ["tab\tand\nnewline", "tab-and-newline"],
    ["!!!???", ""],
    ["", ""],
    ["__main_recordings__", "__main_recordings__"],
  ])("%j gives %j", (text, slug) => expect(collectionSlug(text)).toBe(slug));
});

describe("checking a Collection before it is sent", () => {
  it.each([
    ["Sales", "Sales Calls!! 2026", { ok: true, name: "Sales", slug: "sales-calls-2026" }],
    ["  Sales  ", "", { ok: true, name: "Sales", slug: "sales" }],
    ["", "sales", { ok: false, error: "Collection name is required" }],
    ["Sales", "?!.,", { ok: false, error: "Collection storage location is required" }],
    ["!!!", "", { ok: false, error: "Collection storage location is required" }],
    ["Main", "__main_recordings__", { ok: false, error: RESERVED_LOCATION_ERROR }],
  ])("name %j, location %j", (name, location, result) => expect(checkCollection(name, location)).toEqual(result));

  it("names the reserved id in straight quotation marks", () => {
    expect(RESERVED_LOCATION_ERROR).toBe('"__main_recordings__" is reserved — please pick a different folder location.');
  });
});

describe("where a Collection lives", () => {
  it.each([
    ["/data/rec/", team, "/data/rec/team"],
    ["/data/rec", MAIN_RECORDINGS, "/data/rec"],
    [null, team, null],
  ])("root %j", (root, c, path) => expect(collectionPath(root, c)).toBe(path));

  it("shows the root alone while the slug is empty", () => {
    expect(slugPath("/data/rec///", "")).toBe("/data/rec");
    expect(slugPath("/", "x")).toBe("/x");
    expect(slugPath("/", "")).toBe("/");
  });

  it("takes the storage root, else the default root", () => {
    expect(storageRootOf({ storageRoot: "/a", defaultRoot: "/b" })).toBe("/a");
    expect(storageRootOf({ storageRoot: "", defaultRoot: "/b" })).toBe("/b");
    expect(storageRootOf(null)).toBeNull();
  });

  it("makes Recordings the default exactly when no real Collection is", () => {
    expect(mainRecordingsOf([team]).isDefault).toBe(true);
    expect(mainRecordingsOf([{ ...team, isDefault: true }]).isDefault).toBe(false);
    expect(defaultCollectionOf([{ ...team, isDefault: true }]).id).toBe("team");
    expect(defaultCollectionOf([team]).id).toBe("__main_recordings__");
  });
});
