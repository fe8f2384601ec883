// The bridge object that the desktop window injects before any page script
// runs. Its presence, checked once when this module is first evaluated, is
// what puts the interface in desktop mode; in an ordinary browser it is
// absent and the interface runs as the browser demo.

export interface DesktopEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
}

export interface DesktopBridge {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, callback: (event: DesktopEvent<T>) => void): Promise<() => void>;
  dialog: {
    open(options?: OpenDialogOptions): Promise<string | string[] | null>;
  };
}

declare global {
  interface Window {
    __TORVANE__?: DesktopBridge;
  }
}

export const desktop: DesktopBridge | undefined =
  typeof window !== "undefined" ? window.__TORVANE__ : undefined;
