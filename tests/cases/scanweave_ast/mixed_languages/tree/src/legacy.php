<?php
function ignored() {}
