// How a batch leaves the page. The client takes this as a parameter so that
// tests hand it a stub and never reach a network address.

export const BATCH_TYPE = "text/plain;charset=UTF-8";

export interface Transport {
  // For a page that is going away; false when the browser refuses the body.
  beacon(url: string, body: string): boolean;
  // Completes with the answer's status; fails on abort or network failure.
  post(url: string, body: string, signal: AbortSignal): Promise<number>;
}

export const browserTransport: Transport = {
  beacon(url, body) {
    if (typeof navigator.sendBeacon !== "function") return false;
    return navigator.sendBeacon(url, new Blob([body], { type: BATCH_TYPE }));
  },
  async post(url, body, signal) {
    const response = await fetch(url, {
      method: "POST",
      body,
      headers: { "Content-Type": BATCH_TYPE },
      credentials: "omit",
      keepalive: true,
      signal,
    });
    return response.status;
  },
};
