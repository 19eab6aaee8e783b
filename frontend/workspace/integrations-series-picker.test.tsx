import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MemoryTransport, PartialReply } from "../shell/bridge";
import type { CloudFolder, ListCloudFoldersResponse } from "../shell/generated/commands";
import { memoryHost } from "../test/host";
import { SeriesIntegrationsDialog } from "./integrations-series-dialog";

const BLOCKS = ["trigger_call_completed", "condition_recording_in_series", "action_add_to_folder", "action_send_to_slack", "data_get_call", "data_get_transcript", "action_create_notion_page"];
const series = { id: "weekly-sync@analytical-engines", name: "Weekly sync" };

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

/** A host whose workflow service answers from `notion` for page searches. */
function workflowHost(notion: (query: string) => Record<string, unknown>): MemoryTransport {
  const host = memoryHost("dashboard");
  localStorage.setItem("selected_workspace", "1");
  host.handlePartial("execute_quillory_workflow_request", (args) => {
    const request = args.request as Record<string, unknown>;
    const reply = (data: unknown) => ({ authenticated: true, environment: "production", workspaceId: "1", data });
    if (request.operation === "capabilities") return reply({ enabled: true, supportsCreationKey: true, blockTypes: BLOCKS });
    if (request.operation === "list") return reply({ workflows: [] });
    if (request.operation === "notionPages") return reply(notion(String((request.payload as Record<string, unknown>).query)));
    if (request.operation === "slackChannels") return reply({ items: [{ id: "C1", teamId: "T1", label: "#general" }, { id: "C2", teamId: "T1", label: "#recordings" }] });
    return reply(null);
  });
  return host;
}

const searches = (host: MemoryTransport) => host.calls.filter((c) => c.cmd === "execute_quillory_workflow_request" && (c.args.request as Record<string, unknown>).operation === "notionPages").map((c) => ((c.args.request as Record<string, unknown>).payload as Record<string, unknown>).query);
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

async function openNotion(host: MemoryTransport) {
  render(<SeriesIntegrationsDialog series={series} onClose={() => {}} />);
  await settle();
  fireEvent.click(screen.getByRole("radio", { name: "Notion" }));
  await settle();
  return host;
}

describe("the series dialog's Notion destinations", () => {
  it("searches Notion once, 250 ms after the last key, with the text as typed then", async () => {
    const page = (id: string, title: string) => ({ id, properties: { Name: { type: "title", title: [{ plain_text: title }] } } });
    const host = await openNotion(workflowHost((q) => ({ pages: [page("n1", "Weekly notes"), page("n2", "Team wiki")].filter((p) => p.properties.Name.title[0]!.plain_text.toLowerCase().includes(q.toLowerCase())) })));
    // Nothing is asked before the first quiet moment, then the empty search lists every page.
    expect(searches(host)).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(250));
    expect(searches(host)).toEqual([""]);
    expect(screen.getByRole("button", { name: "Enable automation for Team wiki" })).toBeTruthy();

    const field = screen.getByRole("searchbox", { name: "Search destinations" });
    expect(field.getAttribute("placeholder")).toBe("Search Notion destinations…");
    for (const text of ["w", "we", "wee", "week"]) {
      fireEvent.change(field, { target: { value: text } });
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    expect(searches(host)).toEqual([""]);
    await act(() => vi.advanceTimersByTimeAsync(150));
    expect(searches(host)).toEqual(["", "week"]);
    expect(screen.getByRole("button", { name: "Enable automation for Weekly notes" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Enable automation for Team wiki" })).toBeNull();
    expect(screen.getByText("Each recording creates a page with its transcript. Share the parent page with the Quillory Notion connection.")).toBeTruthy();
  });

  it.each<[string, string, string]>([
    ["connect", "Connect Notion to this workspace", "Connect Notion"],
    ["reconnect", "Reconnect Notion to this workspace", "Manage Notion connection"],
  ])("without a connection (%s) shows the connect block, and Refresh destinations asks again", async (required, title, button) => {
    let connected = false;
    const host = await openNotion(workflowHost(() => (connected ? { pages: [{ id: "n1", properties: { T: { type: "title", title: [] } } }] } : { pages: [], connectionRequired: required })));
    await act(() => vi.advanceTimersByTimeAsync(250));
    expect(screen.getByText(title)).toBeTruthy();
    expect(screen.getByText("In Quillory, select this workspace, connect Notion, and share the pages you want to use. Then return here to refresh destinations.")).toBeTruthy();
    expect(screen.getByRole("button", { name: button })).toBeTruthy();
    expect(screen.queryByRole("searchbox")).toBeNull();

    connected = true;
    fireEvent.click(screen.getByRole("button", { name: "Refresh destinations" }));
    await act(() => vi.advanceTimersByTimeAsync(250));
    expect(searches(host)).toHaveLength(2);
    expect(screen.getByRole("button", { name: "Enable automation for Untitled page" })).toBeTruthy();
  });

  it("opens the integrations settings from Connect Notion, and refuses once the workspace changed", async () => {
    const host = await openNotion(workflowHost(() => ({ pages: [], connectionRequired: "connect" })));
    host.handle("open_url", () => null);
    await act(() => vi.advanceTimersByTimeAsync(250));
    const opened = () => host.calls.filter((c) => c.cmd === "open_url").map((c) => String(c.args.url));
    fireEvent.click(screen.getByRole("button", { name: "Connect Notion" }));
    await settle();
    expect(opened()).toHaveLength(1);
    expect(opened()[0]).toMatch(/\/settings\/account\/integrations$/);
    localStorage.setItem("selected_workspace", "2");
    fireEvent.click(screen.getByRole("button", { name: "Connect Notion" }));
    await settle();
    expect(screen.getByText("Reopen this dialog in the original workspace.")).toBeTruthy();
    expect(opened()).toHaveLength(1);
  });

  it("filters Slack channels as the user types without asking the service again", async () => {
    const host = workflowHost(() => ({ pages: [] }));
    render(<SeriesIntegrationsDialog series={series} onClose={() => {}} />);
    await settle();
    fireEvent.click(screen.getByRole("radio", { name: "Slack" }));
    await settle();
    fireEvent.change(screen.getByRole("searchbox", { name: "Search destinations" }), { target: { value: "REC" } });
    await settle();
    expect(screen.getByRole("button", { name: "Enable automation for #recordings" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Enable automation for #general" })).toBeNull();
    expect(host.calls.filter((c) => (c.args.request as Record<string, unknown> | undefined)?.operation === "slackChannels")).toHaveLength(1);
    expect(screen.getByText("Only channels connected to Quillory are listed. Run /ql connect in a missing channel, then reopen this dialog.")).toBeTruthy();
  });
});

describe("the series dialog's Collection destinations", () => {
  const folder = (id: string, name: string, publicId: string | null, parent: { id: string; name: string } | null = null) => ({
    id, publicId, name, permission: "private", creatorId: "101", createdAt: "", updatedAt: "", isSubfolder: parent !== null, itemCount: 0, recordingCount: 0, recordingMembershipsComplete: true, parent, recordings: [],
  });
  const listing = (folders: PartialReply<CloudFolder>[], hasMore: boolean, workspaceId = "1") => ({ authenticated: true, environment: "production", workspaceId, folders, page: 1, pageSize: 100, hasMore, totalCount: 3 });
  const pages = (host: MemoryTransport) => host.calls.filter((c) => c.cmd === "list_quillory_folders").map((c) => c.args.request as { page: number; context: { workspaceId: string | null } });

  async function openCollections(answer: (page: number) => PartialReply<ListCloudFoldersResponse>) {
    const host = workflowHost(() => ({ pages: [] }));
    host.handlePartial("list_quillory_folders", (args) => answer((args.request as { page: number }).page));
    render(<SeriesIntegrationsDialog series={series} onClose={() => {}} />);
    await settle();
    await settle();
    return host;
  }

  it("lists every page of the workspace's Collections that have a public id, a nested one with its parent's name", async () => {
    const host = await openCollections((page) =>
      page === 1 ? listing([folder("11", "Product", "f-11"), folder("12", "Drafts", null)], true) : listing([folder("13", "Launch", "f-13", { id: "11", name: "Old name" })], false),
    );
    expect(screen.getByRole("button", { name: "Enable automation for Product" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Enable automation for Launch · Product" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Drafts/ })).toBeNull();
    expect(pages(host).map((r) => [r.page, r.context.workspaceId])).toEqual([[1, "1"], [2, "1"]]);
  });

  it.each<[string, PartialReply<ListCloudFoldersResponse>, string]>([
    ["signed out", { authenticated: false, environment: "production", workspaceId: "1", folders: [], page: 1, pageSize: 100, hasMore: false, totalCount: 0 }, "Sign in to load Collections."],
    ["answered for another workspace", listing([folder("11", "Product", "f-11")], false, "2"), "Could not load Collection destinations. Your workspace changed. Close this dialog and open it again."],
  ])("lists no Collection %s and says why", async (_, reply, text) => {
    await openCollections(() => reply);
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Enable automation/ })).toBeNull();
  });
});
