import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Toaster } from "sonner";
import { describe, expect, it } from "vitest";
import { AppProvider } from "../../shell/app-provider";
import type { MemoryTransport, PartialAnswers, PartialReply } from "../../shell/bridge";
import type { QuillorySummaryTemplateSnapshot, QuillorySummaryTemplatesResponse } from "../../shell/generated/commands";
import { flush, handlePartials, memoryHost } from "../../test/host";
import { buildTemplateSummaryInstructions, localTemplateEntries, readWorkspaceReply, workspaceEntries, workspaceTemplateEntries, type SummaryTemplateEntry } from "./summary-templates";
import { publishedTemplate, sectionSlug } from "./template-editing";
import { TemplatesSettings } from "./templates-settings";

const SCOPE = "a".repeat(64);

// A templates reply as the core writes it; the snapshot's members may be
// left out, as a half-read cloud answer would.
function reply(over: PartialReply<QuillorySummaryTemplatesResponse> = {}, snapshot: PartialReply<QuillorySummaryTemplateSnapshot> = {}): PartialReply<QuillorySummaryTemplatesResponse> {
  return {
    authenticated: true,
    stale: false,
    workspaceId: "ws-1",
    environment: "production",
    cacheScope: SCOPE,
    snapshot: {
      templates: [
        { id: "t-free", name: "Board memo", type: "free-form", instructions: "  Write it as a memo.  ", sections: null, isPreset: false },
        {
          id: "t-sec",
          name: "Customer call",
          type: "sections",
          instructions: null,
          isPreset: true,
          sections: [
            { id: "s1", name: "Pain points", icon: "warning", citationMode: "cited", contentType: "bullets", description: " What hurts " },
            { id: "s2", name: "Next steps", icon: "checkbox", citationMode: "optional", contentType: "extractions", description: null },
          ],
        },
      ],
      canManage: true,
      revision: "7",
      ...snapshot,
    },
    ...over,
  };
}

const byName = (entries: SummaryTemplateEntry[], name: string) => entries.find((e) => e.name === name)!;

describe("summary instructions from a template", () => {
  it("free-form, workspace sections and local sections", () => {
    const ws = workspaceTemplateEntries(reply());
    expect(buildTemplateSummaryInstructions(byName(ws, "Board memo"))).toBe("Write it as a memo.");
    expect(buildTemplateSummaryInstructions(byName(ws, "Customer call"))).toBe(
      [
        "Structure the summary using these sections:",
        "## Pain points\nWhat hurts\nUse concise bullet points.\nSupport claims with transcript citations when available.",
        "## Next steps\nSummarize the relevant discussion.\nExtract concrete items, including owners or dates when available.\nUse transcript citations only when they materially improve the section.",
      ].join("\n\n"),
    );
    const [local] = localTemplateEntries([
      { id: "custom-1", name: "Retro", icon: "🎯", description: "", sections: [{ title: "Wins", prompt: " What went well ", required: true }, { title: "Misses", prompt: "", required: false }] },
    ]);
    expect(buildTemplateSummaryInstructions(local!)).toBe("Structure the summary using these sections:\n\n## Wins (required)\nWhat went well\n\n## Misses\nSummarize the relevant discussion.");
    expect(buildTemplateSummaryInstructions({ ...local!, sections: [] })).toBe("Write a concise, accurate meeting summary.");
    const emptyFree = workspaceTemplateEntries(reply({}, { templates: [{ id: "x", name: "X", type: "free-form", instructions: "  ", sections: null, isPreset: false }] }));
    expect(buildTemplateSummaryInstructions(emptyFree[0]!)).toBe("Write a concise, accurate meeting summary.");
  });

  it("workspace entries: icons, descriptions, editing rights, revision and mode", () => {
    const state = readWorkspaceReply(reply())!;
    expect([state.revision, state.mode, state.canManage]).toEqual(["7", "auto", true]);
    const ws = workspaceEntries(state);
    expect(byName(ws, "Board memo")).toMatchObject({ icon: "✨", description: "Write it as a memo.", canEdit: true, summaryType: `template_quillory:${SCOPE}:t-free`, id: "quillory:t-free" });
    expect(byName(ws, "Customer call")).toMatchObject({ icon: "⚠️", description: "2 structured summary sections", canEdit: false, isBuiltIn: true });
    expect(readWorkspaceReply(reply({}, { mode: "custom", revision: "" }))).toMatchObject({ mode: "custom", revision: "0" });
    // A stale reply cannot be managed; a section without its citation mode drops its template; no snapshot, no templates.
    expect(readWorkspaceReply(reply({ stale: true }))!.canManage).toBe(false);
    const bad = reply({}, { templates: [{ id: "b", name: "B", type: "sections", instructions: null, isPreset: false, sections: [{ id: "s", name: "S", icon: "note", contentType: "prose", description: null }] }] });
    expect(workspaceTemplateEntries(bad)).toEqual([]);
    expect(readWorkspaceReply(reply({ snapshot: null }))).toMatchObject({ authenticated: true, templates: [] });
  });

  it.each([
    ["63 hex digits", "a".repeat(63)],
    ["upper-case hex", "A".repeat(64)],
    ["65 hex digits", "a".repeat(65)],
  ])("a cache scope of %s makes the workspace entries unusable", (_, scope) => {
    expect(workspaceTemplateEntries(reply({ cacheScope: scope })).map((e) => e.summaryType)).toEqual(["", ""]);
  });

  it("publishing turns titled sections into workspace sections; task titles extract with a checkbox", () => {
    expect(sectionSlug("  Follow-up Tasks! ")).toBe("follow-up-tasks");
    const t = publishedTemplate(
      {
        name: "Retro",
        sections: [
          { title: "Follow-up tasks", prompt: " Who does what ", required: true },
          { title: "", prompt: "dropped", required: false },
          { title: "Notes", prompt: "", required: false },
          { title: "Followup", prompt: "", required: false },
          { title: "!!!", prompt: "", required: false },
        ],
      },
      "new-id",
    );
    expect(t).toEqual({
      id: "new-id",
      name: "Retro",
      type: "sections",
      instructions: null,
      isPreset: false,
      sections: [
        { id: "recorder-follow-up-tasks-1", name: "Follow-up tasks", icon: "checkbox", citationMode: "optional", contentType: "extractions", description: "Who does what" },
        { id: "recorder-notes-2", name: "Notes", icon: "note", citationMode: "optional", contentType: "bullets", description: null },
        { id: "recorder-followup-3", name: "Followup", icon: "checkbox", citationMode: "optional", contentType: "extractions", description: null },
        { id: "recorder-section-4", name: "!!!", icon: "note", citationMode: "optional", contentType: "bullets", description: null },
      ],
    });
  });
});

// ---- the tab ----

const LOCAL = [{ id: "custom-9", name: "Retro", icon: "🎯", description: "Team retro", isBuiltIn: false, sections: [{ title: "Follow-up tasks", prompt: "Who does what", required: true }, { title: "Wins", prompt: "", required: false }] }];

function core(over: PartialAnswers = {}): MemoryTransport & { defaultType: string } {
  const host = memoryHost("dashboard") as MemoryTransport & { defaultType: string };
  host.defaultType = "template_custom-9";
  let local = [...LOCAL];
  host.handle("get_templates", () => local);
  host.handle("delete_template", (a) => {
    local = local.filter((t) => t.id !== a.templateId);
    return null;
  });
  host.handle("save_template", () => null);
  host.handle("is_auto_generate_titles_enabled", () => true);
  host.handle("is_auto_summarize_enabled", () => true);
  host.handle("get_default_summary_type", () => host.defaultType);
  host.handle("set_default_summary_type", (a) => {
    host.defaultType = a.summaryType as string;
    return null;
  });
  host.handlePartial("get_user_info", () => ({ sub: " user-1 " }));
  host.handlePartial("get_quillory_summary_templates", () => reply());
  host.handlePartial("upsert_quillory_summary_template", () => reply());
  handlePartials(host, over);
  return host;
}

async function mount() {
  render(
    <AppProvider>
      <TemplatesSettings />
      <Toaster />
    </AppProvider>,
  );
  for (let i = 0; i < 10; i++) await act(flush);
}

async function openCard(name: string) {
  fireEvent.click(screen.getByRole("button", { name: new RegExp(`^.{0,3}${name}`) }));
  await act(flush);
  return screen.getByRole("button", { name: new RegExp(`^.{0,3}${name}`) }).closest<HTMLElement>("[data-template-id]")!;
}

describe("the Templates tab", () => {
  it("deleting the template that is the default summary type resets the default to quick", async () => {
    const host = core();
    await mount();
    expect(screen.getByRole("button", { name: "Default template" }).textContent).toBe("Retro");
    const card = await openCard("Retro");
    fireEvent.click(within(card).getByRole("button", { name: "Delete" }));
    const dialog = await screen.findByRole("dialog", { name: 'Delete template "Retro"?' });
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    for (let i = 0; i < 8; i++) await act(flush);
    expect(host.calls.filter((c) => c.cmd === "delete_template").map((c) => c.args)).toEqual([{ templateId: "custom-9" }]);
    expect(host.defaultType).toBe("quick");
    expect(host.emitted.some((e) => e.event === "summary-templates-changed")).toBe(true);
    expect(await screen.findByText("Template deleted")).toBeTruthy();
    // Its own announcement does not reload it again; another registry's does.
    const loads = () => host.calls.filter((c) => c.cmd === "get_templates").length;
    expect(loads()).toBe(2);
    await act(async () => host.deliver("summary-templates-changed", { source: "registry-elsewhere" }));
    await act(flush);
    expect(loads()).toBe(3);
  });

  it("publishing a local template sends the workspace copy with the current revision and the user", async () => {
    const host = core();
    localStorage.setItem("selected_workspace", "ws-1");
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Expand local templates" }));
    await act(flush);
    const card = await openCard("Retro");
    fireEvent.click(within(card).getByRole("button", { name: "Publish to Quillory" }));
    for (let i = 0; i < 6; i++) await act(flush);
    const [sent] = host.calls.filter((c) => c.cmd === "upsert_quillory_summary_template").map((c) => c.args.request as Record<string, unknown>);
    expect(sent).toMatchObject({ context: { workspaceId: "ws-1", useStaging: false, useLocal: false }, userId: "user-1", revision: "7" });
    const template = sent!.template as { id: string; sections: { icon: string; contentType: string; name: string }[] };
    expect(sent!.templateId).toBe(template.id);
    expect(template.sections[0]).toMatchObject({ name: "Follow-up tasks", icon: "checkbox", contentType: "extractions" });
    expect(template.sections[1]).toMatchObject({ name: "Wins", icon: "note", contentType: "bullets" });
    expect(await screen.findByText("Template published to Quillory")).toBeTruthy();
    expect(localStorage.getItem("quillory-summary-template-user-v1:production:ws-1")).toBe("user-1");
  });

  // "Revision r2 is out of date, the current revision is r3" offered neither
  // the teammate's version nor a reload.
  it("a change a teammate's change came before offers their version, and loading it shows their templates", async () => {
    const host = core({
      upsert_quillory_summary_template: () => {
        throw new Error("Summary templates changed in Quillory: Revision 7 is out of date, the current revision is 8");
      },
    });
    localStorage.setItem("selected_workspace", "ws-1");
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Expand local templates" }));
    await act(flush);
    const card = await openCard("Retro");
    fireEvent.click(within(card).getByRole("button", { name: "Publish to Quillory" }));
    for (let i = 0; i < 6; i++) await act(flush);
    expect(await screen.findByText("Failed to publish template")).toBeTruthy();
    expect(screen.getByText("Summary templates changed in Quillory: Revision 7 is out of date, the current revision is 8. Load their version, then make your change again.")).toBeTruthy();
    const loads = () => host.calls.filter((c) => c.cmd === "get_quillory_summary_templates").length;
    const before = loads();
    const theirs = { id: "t-theirs", name: "Teammate's agenda", type: "free-form" as const, instructions: "Agenda first.", sections: null, isPreset: false };
    host.handlePartial("get_quillory_summary_templates", () => reply({}, { templates: [theirs], revision: "8" }));
    fireEvent.click(screen.getByRole("button", { name: "Load their version" }));
    for (let i = 0; i < 6; i++) await act(flush);
    expect(loads()).toBe(before + 1);
    expect(await screen.findByText("Teammate's agenda")).toBeTruthy();
  });

  // In the editor the offer was a toast's button, which the open dialog
  // keeps from the pointer: the click closed the editor, nothing was read,
  // and the list kept the old name and its red "out of date" line.
  it("a save a teammate's change came before: the editor's Load their version reads the cloud's templates and the save goes on from them", async () => {
    const conflict = "Summary templates changed in Quillory: Revision 7 is out of date, the current revision is 8";
    const theirs = { id: "t-free", name: "Board memo (team)", type: "free-form" as const, instructions: "Decisions first.", sections: null, isPreset: false };
    const host = core({
      upsert_quillory_summary_template: (a) => {
        const request = a.request as { revision: string; template: typeof theirs };
        if (request.revision !== "8") throw new Error(conflict);
        return reply({}, { templates: [request.template], revision: "9" });
      },
    });
    localStorage.setItem("selected_workspace", "ws-1");
    await mount();
    const card = await openCard("Board memo");
    fireEvent.click(within(card).getByRole("button", { name: "Edit" }));
    const editor = await screen.findByRole("dialog", { name: "Edit Workspace Template" });
    fireEvent.change(within(editor).getByRole("textbox", { name: "Summary instructions" }), { target: { value: "Mine." } });
    // Meanwhile a teammate's change made revision 8.
    host.handlePartial("get_quillory_summary_templates", () => reply({}, { templates: [theirs], revision: "8" }));
    fireEvent.click(within(editor).getByRole("button", { name: "Save & sync" }));
    for (let i = 0; i < 6; i++) await act(flush);
    expect(within(editor).getByRole("alert").textContent).toContain(`${conflict}. Load their version, then make your change again.`);
    expect(screen.getByText(`Quillory templates: ${conflict}`)).toBeTruthy();

    const loads = () => host.calls.filter((c) => c.cmd === "get_quillory_summary_templates").length;
    const before = loads();
    await userEvent.click(within(editor).getByRole("button", { name: "Load their version" }));
    for (let i = 0; i < 6; i++) await act(flush);
    expect(loads()).toBe(before + 1);
    // Their version, in the editor and in the list; the conflict is gone.
    expect(screen.getByRole("dialog", { name: "Edit Workspace Template" })).toBe(editor);
    expect((within(editor).getByRole("textbox", { name: "Name" }) as HTMLInputElement).value).toBe("Board memo (team)");
    expect((within(editor).getByRole("textbox", { name: "Summary instructions" }) as HTMLTextAreaElement).value).toBe("Decisions first.");
    expect(document.querySelector('[data-template-id="quillory:t-free"]')?.textContent).toContain("Board memo (team)");
    expect(screen.queryByText(/out of date/)).toBeNull();

    // The change made again is based on their revision, and taken.
    fireEvent.change(within(editor).getByRole("textbox", { name: "Summary instructions" }), { target: { value: "Decisions first, then mine." } });
    fireEvent.click(within(editor).getByRole("button", { name: "Save & sync" }));
    for (let i = 0; i < 6; i++) await act(flush);
    const saves = host.calls.filter((c) => c.cmd === "upsert_quillory_summary_template").map((c) => c.args.request as { revision: string; template: typeof theirs });
    expect(saves.map((r) => r.revision)).toEqual(["7", "8"]);
    expect(saves[1]!.template).toMatchObject({ id: "t-free", name: "Board memo (team)", instructions: "Decisions first, then mine." });
    expect(await screen.findByText("Template updated")).toBeTruthy();
    expect(screen.queryByRole("dialog", { name: "Edit Workspace Template" })).toBeNull();
  });

  it("a workspace with a short cache scope lists its templates but offers them disabled as the default", async () => {
    core({ get_quillory_summary_templates: () => reply({ cacheScope: "a".repeat(63) }), get_default_summary_type: () => "quick" });
    localStorage.setItem("selected_workspace", "ws-1");
    await mount();
    fireEvent.pointerDown(screen.getByRole("button", { name: "Summary type" }), { button: 0, ctrlKey: false });
    fireEvent.click(await screen.findByRole("menuitemradio", { name: "Template" }));
    for (let i = 0; i < 4; i++) await act(flush);
    fireEvent.pointerDown(screen.getByRole("button", { name: "Default template" }), { button: 0, ctrlKey: false });
    const items = await screen.findAllByRole("menuitemradio");
    // Workspace entries first while connected, and those cannot be chosen.
    expect(items.slice(0, 2).map((i) => [i.textContent, i.getAttribute("aria-disabled")])).toEqual([
      ["✨ Board memo", "true"],
      ["⚠️ Customer call", "true"],
    ]);
    expect(items[2]!.textContent).toBe("📋 Meeting Notes");
  });

  it("switching workspace while templates load discards the old workspace's reply", async () => {
    let answer!: (v: PartialReply<QuillorySummaryTemplatesResponse>) => void;
    const host = core({ get_quillory_summary_templates: () => new Promise((resolve) => (answer = resolve)) });
    localStorage.setItem("selected_workspace", "ws-old");
    await mount();
    localStorage.setItem("selected_workspace", "ws-new");
    host.handlePartial("get_quillory_summary_templates", () => reply({ workspaceId: "ws-new" }, { templates: [] }));
    await act(async () => host.deliver("quillory-workspace-changed", null));
    for (let i = 0; i < 6; i++) await act(flush);
    await act(async () => answer(reply({ workspaceId: "ws-old" })));
    for (let i = 0; i < 6; i++) await act(flush);
    expect(screen.queryByText("Board memo")).toBeNull();
    expect(screen.getByText("No Quillory templates available")).toBeTruthy();
  });
});
