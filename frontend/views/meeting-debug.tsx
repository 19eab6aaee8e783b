import { MeetingDebugWindow } from "../library/meeting-debug/meeting-debug-window";

export { MeetingDebugWindow };
export default MeetingDebugWindow;
