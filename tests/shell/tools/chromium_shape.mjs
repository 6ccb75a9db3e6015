// Prints the shape hash of the interface's compiled template in Chromium, one
// JSON line {"hash","nodes"}: the window test compares it with WebKitGTK's.
// Usage: node chromium_shape.mjs (from anywhere; uses ui/'s harness and build).
import { browser, demo } from '../../../ui/test/harness/index.js';

const b = await browser();
const site = await demo();
try {
  const page = await b.page({ url: site.url });
  await page.waitForFunction(() => window.__OSTREL_DC__ && window.__OSTREL_DC__.handle.instance, null, { timeout: 60000 });
  const shape = await page.evaluate(() => window.__OSTREL_DC__.shape());
  process.stdout.write(JSON.stringify(shape) + '\n');
} finally {
  await b.close();
  await site.close();
}
