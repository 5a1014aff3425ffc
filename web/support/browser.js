// Headless Chromium for the page tests: Debian's, drawing WebGL with its software renderer.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import puppeteer from 'puppeteer-core';

import { temporaryFolder } from './native.js';

// Chromium from the setting VYR_CHROMIUM, else the first on the PATH.
function chromium() {
  if (process.env.VYR_CHROMIUM) return process.env.VYR_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error('no Chromium found: install Debian\'s chromium or set VYR_CHROMIUM');
}

// A browser with a profile of its own; close() ends it and removes the profile.
export async function launchBrowser() {
  const profile = temporaryFolder();
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  // Chromium refuses to start as root with its sandbox; users are not root, and keep it.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium(), headless: true, userDataDir: profile, args });
  return {
    browser,
    close: async () => {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}
