// Coarse device facts read from the user-agent text; nothing finer is sent.

export interface DeviceFacts {
  deviceType: "tablet" | "mobile" | "desktop";
  browser: "Edge" | "Firefox" | "Chrome" | "Safari" | "Other";
  operatingSystem: "iOS" | "Android" | "Windows" | "macOS" | "Linux" | "Other";
}

// Order matters: an Edge agent also names Chrome and Safari, a Chrome agent
// names Safari, an Android agent names Linux.
const BROWSERS: [RegExp, DeviceFacts["browser"]][] = [
  [/Edg\//, "Edge"],
  [/Firefox\//, "Firefox"],
  [/Chrome\//, "Chrome"],
  [/Safari\//, "Safari"],
];

const SYSTEMS: [RegExp, DeviceFacts["operatingSystem"]][] = [
  [/iPhone|iPad/, "iOS"],
  [/Android/, "Android"],
  [/Windows/, "Windows"],
  [/Mac/, "macOS"],
  [/Linux/, "Linux"],
];

export function describeAgent(agent: string): DeviceFacts {
  const deviceType = /iPad|Tablet/i.test(agent) ? "tablet" : /Mobi|Android/i.test(agent) ? "mobile" : "desktop";
  const browser = BROWSERS.find(([pattern]) => pattern.test(agent))?.[1] ?? "Other";
  const operatingSystem = SYSTEMS.find(([pattern]) => pattern.test(agent))?.[1] ?? "Other";
  return { deviceType, browser, operatingSystem };
}
