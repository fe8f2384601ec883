// Whether a key press is Tab, with Shift or without. WebKitGTK receives
// Shift+Tab from GTK as the key ISO_Left_Tab, which it does not name: the
// event's `key` is "Unidentified", though its key code is still that of Tab
// and the engine's own focus move follows it backwards. A check of `key`
// alone lets Shift+Tab through, out of a dialog and into the page behind.
export const TAB_KEY_CODE = 9;

export function isTabKey(event: Pick<KeyboardEvent, "key" | "keyCode">): boolean {
  return event.key === "Tab" || (event.key === "Unidentified" && event.keyCode === TAB_KEY_CODE);
}
