// Browser test of the PIN pad simulator's web page: headless Chromium (Debian's package)
// driven by puppeteer-core, against zt-pinpad-sim --web --interactive and zt-gateway-sim on
// free ports, with sales started through zt-host as a POS would.
//
//   1. A chip sale: the page shows the amount and asks for a card; the chip card is clicked,
//      the PIN typed on the keypad; zt-host gets the approval and the pad shows "APPROVED".
//   2. A cancelled sale: the cancel key while the card is asked; zt-host gets code 708.
//
// Screenshots and the page's text go to the artifacts folder (the card-data scan reads it).
// Exit status: 0 passed, 1 failed, 77 skipped (no Chromium, or puppeteer-core not installed:
// scripts/install-deps.sh installs both).
//
//   node pinpad_web_test.mjs --pinpad-sim PATH --gateway-sim PATH --zt-host PATH
//                            --library PATH --artifacts DIR [--docs-screenshot PATH]
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const SKIP = 77;
const WAIT_MS = 30000;  // every wait; generous, the machine is shared
const SALE_AMOUNT = '31.20';
const TEST_PAN = '4111111111111111';  // the chip card's number: must never reach the page
const CHROMIUM = process.env.ZTINGENICO_CHROMIUM || '/usr/bin/chromium';
// Real pauses are slowed a little less than in the other tests, so that a browser can answer
// the library's prompts; the prompts themselves wait ENTRYTIMEOUT polls.
const PAUSE_SCALE = '0.1';
const ENTRY_TIMEOUT = '300';

function options() {
  const args = process.argv.slice(2);
  const out = {};
  for (let i = 0; i + 1 < args.length; i += 2) out[args[i].replace(/^--/, '')] = args[i + 1];
  for (const key of ['pinpad-sim', 'gateway-sim', 'zt-host', 'library', 'artifacts']) {
    if (!out[key]) {
      console.error(`missing --${key}`);
      process.exit(2);
    }
  }
  return out;
}

const opts = options();

if (!existsSync(CHROMIUM)) {
  console.log(`SKIP: no Chromium at ${CHROMIUM} (scripts/install-deps.sh installs it)`);
  process.exit(SKIP);
}
let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch (e) {
  console.log('SKIP: puppeteer-core is not installed in tests/browser ' +
              '(scripts/install-deps.sh runs npm ci there)');
  process.exit(SKIP);
}

// ---- processes ------------------------------------------------------------------------------
const children = [];

// Starts a program and waits until its stdout has printed every pattern; resolves with the
// first group of each match.
function start(name, path, args, env, patterns) {
  return new Promise((resolve, reject) => {
    const child = spawn(path, args, { env: { ...process.env, ...env } });
    const proc = { name, child, stdout: '', stderr: '' };
    children.push(proc);
    const timer = setTimeout(() => reject(new Error(`${name} did not start:\n${proc.stderr}`)),
                             WAIT_MS);
    child.stderr.on('data', (d) => { proc.stderr += d; });
    child.stdout.on('data', (d) => {
      proc.stdout += d;
      const found = patterns.map((p) => proc.stdout.match(p));
      if (found.every((m) => m)) {
        clearTimeout(timer);
        resolve(found.map((m) => m[1]));
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${name} ended (${code}) before it was ready:\n${proc.stderr}`));
    });
  });
}

// Runs zt-host once; resolves with its output when it ends.
function runSale(env, parameters) {
  return new Promise((resolve, reject) => {
    const child = spawn(opts['zt-host'], ['ondemand', '--library', opts.library, parameters],
                        { env: { ...process.env, ...env }, cwd: workDir });
    let output = '';
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    const timer = setTimeout(() => {
      child.kill('SIGTERM');
      reject(new Error(`zt-host did not finish:\n${output}`));
    }, 3 * WAIT_MS);
    child.on('exit', () => {
      clearTimeout(timer);
      resolve(output);
    });
  });
}

function saleParameters() {
  return '<ZTTYPE>XML</ZTTYPE><TRANSTYPE>SALE</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO>' +
         '<ZTCLIENTID>demo-client</ZTCLIENTID><ZTKEY>demo-key</ZTKEY><ZTUSER>demo-user</ZTUSER>' +
         `<ZTPASS>demo-pass</ZTPASS><AMOUNT>${SALE_AMOUNT}</AMOUNT><URL>2</URL>` +
         `<ENTRYTIMEOUT>${ENTRY_TIMEOUT}</ENTRYTIMEOUT>`;
}

function tagValue(text, tag) {
  const m = text.match(new RegExp(`<${tag}>([^<]*)</${tag}>`));
  return m ? m[1] : '';
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

// ---- page helpers ---------------------------------------------------------------------------
const screenText = (page) => page.$eval('#screen', (e) => e.innerText);

async function waitForScreen(page, what, test) {
  try {
    await page.waitForFunction(test, { timeout: WAIT_MS, polling: 100 });
  } catch (e) {
    throw new Error(`the pad never showed ${what}; its screen:\n${await screenText(page)}`);
  }
}

// The amount is on screen and the chip card can be presented.
const cardAsked = (amount) => {
  const chip = document.getElementById('card-chip');
  return document.getElementById('amount').textContent === amount && chip && !chip.disabled &&
         /card/i.test(document.getElementById('screen-title').textContent);
};

async function saveScreenshot(page, name) {
  const path = join(opts.artifacts, name);
  await page.screenshot({ path, fullPage: true });
  return path;
}

// ---- the runs -------------------------------------------------------------------------------
async function chipSaleApproved(page, env) {
  const sale = runSale(env, saleParameters());
  await waitForScreen(page, `the amount ${SALE_AMOUNT} and a card prompt`,
                      `(${cardAsked})(${JSON.stringify(SALE_AMOUNT)})`);
  await page.click('#card-chip');

  await waitForScreen(page, 'the PIN prompt',
                      () => document.getElementById('screen-title').textContent === 'Enter PIN' &&
                            !document.getElementById('key-1').disabled);
  for (const digit of '1234') await page.click(`#key-${digit}`);
  const entry = await page.$eval('#screen-entry', (e) => e.textContent);
  check(entry === '****', `the PIN shows as "${entry}", not masked`);
  const shot = await saveScreenshot(page, 'pinpad-web.png');
  if (opts['docs-screenshot']) copyFileSync(shot, opts['docs-screenshot']);
  await page.click('#key-enter');

  const result = await sale;
  check(tagValue(result, 'RESULT') === 'APPROVAL', `zt-host's result is no approval:\n${result}`);
  await waitForScreen(page, '"APPROVED"',
                      () => document.getElementById('screen').innerText.includes('APPROVED'));
  await saveScreenshot(page, 'pinpad-web-approved.png');

  const text = await page.evaluate(() => document.body.innerText);
  writeFileSync(join(opts.artifacts, 'pinpad-web-page.txt'), text);
  check(!text.includes(TEST_PAN), 'the page shows a full card number');
  check(text.includes('33.02'), 'the message log shows no EMV dialogue');
}

async function saleCancelled(page, env) {
  const sale = runSale(env, saleParameters());
  await waitForScreen(page, 'a card prompt', `(${cardAsked})(${JSON.stringify(SALE_AMOUNT)})`);
  await page.click('#key-cancel');
  const result = await sale;
  check(tagValue(result, 'ERRORCODE') === '708', `zt-host's result is not code 708:\n${result}`);
  await waitForScreen(page, 'the cancel message',
                      () => document.getElementById('screen').innerText.includes('CANCELLED'));
}

// ---- main -----------------------------------------------------------------------------------
const workDir = mkdtempSync(join(tmpdir(), 'zt-browser-test-'));
mkdirSync(opts.artifacts, { recursive: true });
let browser;
let failed = 0;
let passed = 0;
const pageErrors = [];

try {
  const [gatewayUrl] = await start('zt-gateway-sim', opts['gateway-sim'], ['--port', '0'], {},
                                   [/listening on (http:\S+)/]);
  const [pinpadPort, webUrl] = await start(
      'zt-pinpad-sim', opts['pinpad-sim'], ['--port', '0', '--web', '0', '--interactive'],
      { ZTINGENICO_PAUSE_SCALE: PAUSE_SCALE },
      [/listening: 127\.0\.0\.1:(\d+)/, /web: (http:\S+)/]);
  const env = {
    ZTINGENICO_PAUSE_SCALE: PAUSE_SCALE,
    ZTINGENICO_TERMINAL_PORT: pinpadPort,
    ZTINGENICO_LOCAL_URL: gatewayUrl,
  };

  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: join(workDir, 'chromium-profile'),
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    defaultViewport: { width: 1180, height: 900 },
  });
  const page = await browser.newPage();
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') pageErrors.push(m.text()); });
  await page.goto(webUrl, { waitUntil: 'load', timeout: WAIT_MS });
  await waitForScreen(page, 'the interactive mode',
                      () => document.getElementById('mode').textContent.includes('Interactive'));

  for (const [name, run] of [['chip sale approved', chipSaleApproved],
                             ['sale cancelled on the pad', saleCancelled]]) {
    try {
      await run(page, env);
      check(pageErrors.length === 0, `the page reported errors:\n${pageErrors.join('\n')}`);
      console.log(`ok - ${name}`);
      passed += 1;
    } catch (e) {
      console.log(`not ok - ${name}\n${e.message}`);
      failed += 1;
    }
  }
} catch (e) {
  console.log(`not ok - setup\n${e.stack || e}`);
  failed += 1;
} finally {
  if (browser) await browser.close().catch(() => {});
  for (const proc of children) {
    proc.child.kill('SIGTERM');
    writeFileSync(join(opts.artifacts, `${proc.name}.log`), proc.stderr);
  }
  rmSync(workDir, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
