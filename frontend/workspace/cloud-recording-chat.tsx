// A cloud recording's page with the workspace chat on it: questions about
// this one recording, by the cloud agent when it can take the recording's
// id, else by the user's own assistant over the recording's transcript
// (loaded once, when first asked for).

import { useEffect, useMemo, useRef, useState } from "react";
import { workspaceContextKey } from "../shell/workspace-context";
import { CloudRecordingView, loadChatTranscript, type CloudRecordingViewProps } from "./cloud-recording-view";
import { useWorkspaceChat } from "./workspace-chat";
import type { CloudState, RecordingEntry } from "./workspace-model";

export interface CloudRecordingWithChatProps extends Omit<CloudRecordingViewProps, "chat" | "chatMode" | "chatOpen"> {
  cloudIds: readonly string[];
  cloudState: CloudState;
  device: string;
}

export function CloudRecordingWithChat(props: CloudRecordingWithChatProps) {
  const { listed, cloudIds } = props;
  const key = listed.publicId || listed.id;
  const entry = useMemo<RecordingEntry>(() => ({ key: `cloud:${key}`, local: null, cloud: listed, cloudRecordingIds: [...cloudIds], origin: "cloud", syncStatus: null }), [key, listed, cloudIds]);
  // The transcript of the recording on screen; another recording starts again.
  const kept = useRef<{ key: string; text: string } | null>(null);
  const [hasTranscript, setHasTranscript] = useState(false);
  useEffect(() => {
    kept.current = null;
    setHasTranscript(false);
  }, [key]);
  const loadTranscript = async () => {
    if (kept.current?.key === key) return kept.current.text;
    const text = await loadChatTranscript(key);
    kept.current = { key, text };
    setHasTranscript(text.trim() !== "");
    return text;
  };
  const chat = useWorkspaceChat({
    scope: { kind: "recording", entry },
    scopeKey: `recording:${key}|${workspaceContextKey()}`,
    cloudState: props.cloudState,
    device: props.device,
    hasContext: hasTranscript,
    place: "detail",
    loadCloudTranscript: loadTranscript,
  });
  return <CloudRecordingView {...props} chat={chat.panel} chatMode={chat.mode} chatOpen={chat.open} />;
}
