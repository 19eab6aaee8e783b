// The Integrations tab: the Quillory account, video meeting recording and,
// while its feature flag is on, Notion.

import { useEffect, useState } from "react";
import { useListen } from "../../shell/listeners";
import { readKey } from "../../shell/storage";
import { AuthSettings } from "./auth-settings";
import { NotionBlock } from "./notion-settings";
import { VideoRecordingBlock } from "./video-recording-settings";

function notionFlag(): boolean {
  return readKey("notionIntegrationBeta") !== "false";
}

export function IntegrationsSettings() {
  const [notion, setNotion] = useState(notionFlag);
  useEffect(() => {
    const follow = () => setNotion(notionFlag());
    window.addEventListener("feature-flags-changed", follow);
    return () => window.removeEventListener("feature-flags-changed", follow);
  }, []);
  useListen("feature-flags-changed", () => setNotion(notionFlag()), "IntegrationsSettings");
  return (
    <div data-testid="integrations-settings" className="flex flex-col gap-10">
      <AuthSettings />
      <VideoRecordingBlock />
      {notion && <NotionBlock />}
    </div>
  );
}
