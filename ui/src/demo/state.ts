// The whole state of the browser demo: the same shape as a snapshot, so the
// page can take it in place of one (the demo reset hands it back whole).
// The record types are filled in once the shared record module lands.
/* eslint-disable @typescript-eslint/no-explicit-any */
export interface DemoState {
  projects: any[];
  runs: any[];
  harborwick: any;
}
