"""The page in headless Chromium (Selenium): it follows the dome live, shows
the object under the pointer and the frames as they arrive.

CX_CHROMIUM and CX_CHROMEDRIVER name the programs when they are not on
PATH; CX_WEB_SCREENSHOT, when set, is where the page's picture is saved
(the test always saves one in CX_WEB_OUTPUT or the working directory)."""
import os
import shutil
import tempfile
import time

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait


def program(setting, *names):
    found = os.environ.get(setting) or next(filter(None, map(shutil.which, names)), None)
    if not found:
        pytest.fail(f"no {names[0]}: install it or set {setting}")
    return found


@pytest.fixture(scope="module")
def browser():
    profile = tempfile.mkdtemp(prefix="cxsim-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = program("CX_CHROMIUM", "chromium", "chromium-browser")
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1400,1100",
                 "--force-device-scale-factor=1", f"--user-data-dir={profile}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses its sandbox to root
    # A sanitizer runtime preloaded for the library stays out of the browser.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
    service = Service(program("CX_CHROMEDRIVER", "chromedriver"), env=env)
    driver = webdriver.Chrome(service=service, options=options)
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


PIXEL_AT = """
const img = document.getElementById('dome');
const c = document.createElement('canvas');
c.width = img.naturalWidth; c.height = img.naturalHeight;
const g = c.getContext('2d');
g.drawImage(img, 0, 0);
const d = g.getImageData(Math.round(arguments[0] * c.width), Math.round(arguments[1] * c.height), 1, 1).data;
return [d[0], d[1], d[2]];
"""


def frames(driver):
    """The trace lines the page shows, read in one go (it redraws them often)."""
    return driver.execute_script("return [...document.querySelectorAll('#frames li')].map(li => li.textContent)")


def picture_state(driver):
    value = driver.find_element(By.ID, "dome").get_attribute("data-state")
    return int(value) if value else -1


def test_page_follows_the_dome(sim, lib, browser):
    browser.get(sim.url)
    wait = WebDriverWait(browser, 5, poll_frequency=0.02)
    wait.until(lambda d: d.find_element(By.ID, "link").text == "live")
    wait.until(lambda d: picture_state(d) >= 0)
    before = picture_state(browser)

    # Place a red dot; its row and the new picture come within a second.
    start = time.monotonic()
    assert lib.CxObjectDot(7, 1) == 0
    assert lib.CxObjectPositionSpherical(7, 20.0, 50.0, 10.0, 0, 0, 0, 0) == 0
    assert lib.CxObjectColor(7, 100.0, 10.0, 10.0, 0) == 0
    assert lib.CxObjectIntensity(7, 100.0, 0) == 0
    assert lib.CxObjectDotscale(7, 100.0, 0) == 0
    fast = WebDriverWait(browser, 1.0, poll_frequency=0.01)
    fast.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#object-7"))
    row_after = time.monotonic() - start
    fast.until(lambda d: picture_state(d) > before and
               d.execute_script("return state.objects.find(o => o.number === 7).intensity") == 100)
    fast.until(lambda d: picture_state(d) >= d.execute_script("return wantedState"))
    picture_after = time.monotonic() - start
    cells = [td.text for td in browser.find_elements(By.CSS_SELECTOR, "#object-7 td")]
    assert cells[0] == "7" and cells[1] == "dot" and cells[2] == "20.0" and cells[3] == "50.0"

    # The dot is drawn where the page says it is.
    where = browser.execute_script("return state.objects.find(o => o.number === 7).dome")
    assert where["visible"]
    r, g, b = browser.execute_script(PIXEL_AT, where["x"], where["y"])
    assert r > 150 and g < 100 and b < 100, (r, g, b)

    # Pointing at it on the dome picks out its row and shows its details.
    img = browser.find_element(By.ID, "dome")
    ActionChains(browser).move_to_element_with_offset(
        img, where["x"] * img.size["width"] - img.size["width"] / 2 + 2,
        where["y"] * img.size["height"] - img.size["height"] / 2 + 1).perform()
    wait.until(lambda d: "hot" in d.find_element(By.ID, "object-7").get_attribute("class"))
    details = browser.find_element(By.ID, "details")
    assert details.is_displayed() and "object 7: dot" in details.text and "attached" not in details.text

    # A frame appears in the trace, newest first, and the filter finds it.
    assert lib.CxObjectText(8, "Welcome", 0) == 0
    fast.until(lambda d: (shown := frames(d)) and "Welcome" in shown[0])
    assert lib.CxObjectPositionSpherical(8, 0.0, 25.0, 10.0, 0, 0, 0, 0) == 0
    box = browser.find_element(By.ID, "filter")
    box.send_keys("welcome")
    shown = frames(browser)
    assert shown and all("Welcome" in t for t in shown)
    box.clear()
    box.send_keys(" ")  # a blank filter shows every frame again
    wait.until(lambda d: len(frames(d)) > len(shown))

    out = os.environ.get("CX_WEB_OUTPUT", ".")
    browser.save_screenshot(os.path.join(out, "dome-web.png"))
    if target := os.environ.get("CX_WEB_SCREENSHOT"):
        browser.save_screenshot(target)
    print(f"row after {row_after * 1000:.0f} ms, picture after {picture_after * 1000:.0f} ms")
